// One commit as the host's document store takes it: the texts of the records and members that
// changed, found by the commit's own change list, so the work follows the change, not the history.

import type { DocumentChanges } from "./changes";
import type { ZembraDocument } from "./document";
import { elementId, elementPart, elementText, memberText, type DocumentChange } from "./recordText";

/** Members as JSON writes them: those with a value JSON keeps, in the object's order. */
function writtenKeys(document: object): string[] {
  return Object.entries(document)
    .filter(([, value]) => value !== undefined && typeof value !== "function" && typeof value !== "symbol")
    .map(([key]) => key);
}

/** The host appends new members and cannot drop or reorder them; only a whole save describes that. */
function membersKeepTheirPlaces(before: object, after: object): boolean {
  const old = writtenKeys(before);
  const next = writtenKeys(after);
  return old.length <= next.length && old.every((key, index) => next[index] === key);
}

function listChange(list: string, records: unknown[], change: DocumentChanges["lists"][keyof DocumentChanges["lists"]]): DocumentChange {
  // A new list with nothing in it yet still has to appear in the file.
  if (!change) return { list, remove: [], put: [] };
  // The host finds records by id; a list reordered, or put records without one, goes whole.
  const addressable = change.put.every(({ record }) => elementId(record) !== "");
  if (change.reordered || !addressable) return { list, replace: records.map(elementPart) };
  return {
    list,
    remove: change.removed,
    put: change.put.map(({ record, index }) => ({ id: elementId(record), index, text: elementText(record) })),
  };
}

/**
 * The batch that turns the host's copy of `before` into `after`, in the order the members stand in
 * `after` (new members are appended in that order), or null when only a whole save describes the
 * change (members dropped or reordered).
 */
export function changeBatch(before: ZembraDocument, after: ZembraDocument, changes: DocumentChanges): DocumentChange[] | null {
  if (!membersKeepTheirPlaces(before, after)) return null;
  const known = new Set(writtenKeys(before));
  const changedMembers = new Set(changes.members);
  const lists = changes.lists as Record<string, DocumentChanges["lists"][keyof DocumentChanges["lists"]]>;
  const values = after as unknown as Record<string, unknown>;
  const batch: DocumentChange[] = [];
  for (const key of writtenKeys(after)) {
    const value = values[key];
    if (Array.isArray(value) && changedMembers.has(key)) {
      // An array outside the record lists carries no per-record changes.
      batch.push({ list: key, replace: value.map(elementPart) });
    } else if (Array.isArray(value) && (lists[key] || !known.has(key))) {
      batch.push(listChange(key, value, lists[key]));
    } else if (changedMembers.has(key)) {
      const text = memberText(value);
      if (text === undefined) return null;
      batch.push({ member: key, text });
    }
  }
  return batch;
}
