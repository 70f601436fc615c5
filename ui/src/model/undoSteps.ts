// Undo of one local change, record by record: what each record the change touched was before and became
// after. Undoing puts the before versions back as a new change (so it is stamped and synced like any other),
// and refuses when a touched record's fields have changed since, so an undo never overwrites a newer change.

import { changedWindow } from "./changes";
import { SYNCED_LISTS, type ChangeStamp, type PendingDeletions, type SyncedList, type ZembraDocument } from "./document";

type StampedRecord = { id: string } & ChangeStamp;

export interface RecordUndo {
  id: string;
  /** Null for a record the change added. */
  before: StampedRecord | null;
  /** Where the record stood before, to put a removed one back in its place: its neighbours, then its index. */
  beforeIndex: number;
  previousId: string | null;
  nextId: string | null;
  /** Null for a record the change removed. */
  after: StampedRecord | null;
}

export type UndoKind = "add" | "edit" | "delete";

export interface UndoStep {
  kind: UndoKind;
  lists: Partial<Record<SyncedList, RecordUndo[]>>;
}

function recordsOf(document: ZembraDocument, list: SyncedList): readonly StampedRecord[] {
  return (document[list] ?? []) as readonly StampedRecord[];
}

function listUndo(before: readonly StampedRecord[], after: readonly StampedRecord[]): RecordUndo[] {
  if (before === after) return [];
  const window = changedWindow(before, after);
  const beforeById = new Map(window.before.map((record, offset) => [record.id, { record, index: window.prefix + offset }]));
  const place = (index: number) => ({
    beforeIndex: index,
    previousId: before[index - 1]?.id ?? null,
    nextId: before[index + 1]?.id ?? null,
  });
  const undos: RecordUndo[] = [];
  const afterIds = new Set<string>();
  for (const record of window.after) {
    afterIds.add(record.id);
    const old = beforeById.get(record.id);
    if (old?.record === record) continue;
    undos.push({ id: record.id, before: old?.record ?? null, ...place(old?.index ?? 0), after: record });
  }
  for (const [id, old] of beforeById) {
    if (!afterIds.has(id)) undos.push({ id, before: old.record, ...place(old.index), after: null });
  }
  return undos;
}

/** Where a removed record goes back: after its old predecessor, before its old successor, or at its old index. */
function placeOf(records: readonly StampedRecord[], undo: RecordUndo): number {
  const previous = undo.previousId === null ? -1 : records.findIndex((record) => record.id === undo.previousId);
  if (previous !== -1) return previous + 1;
  const next = undo.nextId === null ? -1 : records.findIndex((record) => record.id === undo.nextId);
  if (next !== -1) return next;
  return Math.min(undo.beforeIndex, records.length);
}

/** What undoing the change from `before` to `after` needs; null when it touched no synced record. */
export function undoStepOf(before: ZembraDocument, after: ZembraDocument): UndoStep | null {
  const lists: UndoStep["lists"] = {};
  let added = false;
  let removed = false;
  for (const list of SYNCED_LISTS) {
    const undos = listUndo(recordsOf(before, list), recordsOf(after, list));
    if (undos.length === 0) continue;
    lists[list] = undos;
    added ||= undos.some((undo) => undo.before === null);
    removed ||= undos.some((undo) => undo.after === null);
  }
  if (Object.keys(lists).length === 0) return null;
  return { kind: removed ? "delete" : added ? "add" : "edit", lists };
}

/**
 * A record's fields without its change stamp, keys in order, a null field as an absent one: an undo that was
 * itself stamped anew, or a record as the service hands it back, still matches.
 */
function contentOf(record: StampedRecord): string {
  return JSON.stringify(record, function (this: unknown, key, value: unknown) {
    if (key === "updatedAt" || key === "deviceId") return undefined;
    if (value === null && !Array.isArray(this)) return undefined;
    if (value && typeof value === "object" && !Array.isArray(value)) {
      return Object.fromEntries(Object.entries(value).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));
    }
    return value;
  });
}

function sameVersion(current: StampedRecord | undefined, expected: StampedRecord | null): boolean {
  if (!expected) return current === undefined;
  return current !== undefined && (current === expected || contentOf(current) === contentOf(expected));
}

function withoutPendingDeletions(
  pending: PendingDeletions | undefined,
  list: SyncedList,
  ids: ReadonlySet<string>,
): PendingDeletions | undefined {
  const entries = pending?.[list];
  if (!entries?.some((entry) => ids.has(entry.id))) return pending;
  return { ...pending, [list]: entries.filter((entry) => !ids.has(entry.id)) };
}

/**
 * The document with the step's records as they were before it; null when any of them has changed since
 * (another change here or a sync), so nothing newer is lost. A record put back is no longer pending deletion.
 */
export function undoneDocument(document: ZembraDocument, step: UndoStep): ZembraDocument | null {
  let next: ZembraDocument = document;
  let pending = document.pendingDeletions;
  for (const list of SYNCED_LISTS) {
    const undos = step.lists[list];
    if (!undos) continue;
    const records = recordsOf(document, list).slice();
    const restored = new Set<string>();
    for (const undo of undos) {
      const at = records.findIndex((record) => record.id === undo.id);
      if (!sameVersion(at === -1 ? undefined : records[at], undo.after)) return null;
    }
    // Removals first, then the put-backs in their old order, so each lands where it stood.
    for (const undo of undos) {
      if (undo.before !== null) continue;
      records.splice(
        records.findIndex((record) => record.id === undo.id),
        1,
      );
    }
    const putBack = undos.filter((undo) => undo.before !== null).sort((a, b) => a.beforeIndex - b.beforeIndex);
    for (const undo of putBack) {
      const at = records.findIndex((record) => record.id === undo.id);
      if (at === -1) {
        records.splice(placeOf(records, undo), 0, undo.before!);
        restored.add(undo.id);
      } else {
        records[at] = undo.before!;
      }
    }
    next = { ...next, [list]: records };
    pending = withoutPendingDeletions(pending, list, restored);
  }
  return pending === document.pendingDeletions ? next : { ...next, pendingDeletions: pending };
}
