// What one document change did, found by record identity: operations keep unchanged records as the very
// same objects, so a change costs a scan of references plus work on the records that really changed,
// never a map of the whole history.

import type { ZembraDocument } from "./document";

export const RECORD_LISTS = [
  "transactions",
  "categories",
  "goals",
  "plannedExpenses",
  "activities",
  "statementRules",
  "columnMappings",
  "deletedImports",
] as const;
export type RecordListName = (typeof RECORD_LISTS)[number];

type RecordOf<L extends RecordListName> = NonNullable<ZembraDocument[L]>[number];

export interface PutRecord<R> {
  record: R;
  /** The record's index in the list after the change. */
  index: number;
}

export interface ListChanges<R = { id: string }> {
  /** Ids that left the list. */
  removed: string[];
  /** New and replaced records, in list order. */
  put: PutRecord<R>[];
  /** Records that stayed changed their order: only a replace of the whole list describes that. */
  reordered: boolean;
}

export type ListChangesByName = { [L in RecordListName]?: ListChanges<RecordOf<L>> };

export interface DocumentChanges {
  /** Only the lists that changed. */
  lists: ListChangesByName;
  /** Members other than the record lists (settings, …) whose value was replaced. */
  members: string[];
}

const isRecordList = (key: string): key is RecordListName => (RECORD_LISTS as readonly string[]).includes(key);

export interface ChangedWindow<R> {
  /** How many records at the head both lists share. */
  prefix: number;
  /** The records between the shared head and the shared tail, before and after. */
  before: R[];
  after: R[];
}

/**
 * The part of a list that a change touched: everything between the longest shared head and tail of
 * the same objects. Sums over a list move by the after part less the before part, whatever the order.
 */
export function changedWindow<R>(before: readonly R[], after: readonly R[]): ChangedWindow<R> {
  const shorter = Math.min(before.length, after.length);
  let prefix = 0;
  while (prefix < shorter && before[prefix] === after[prefix]) prefix += 1;
  let suffix = 0;
  while (suffix < shorter - prefix && before[before.length - 1 - suffix] === after[after.length - 1 - suffix]) suffix += 1;
  return { prefix, before: before.slice(prefix, before.length - suffix), after: after.slice(prefix, after.length - suffix) };
}

export function listChangesBetween<R extends { id: string }>(
  before: readonly R[] | undefined,
  after: readonly R[] | undefined,
): ListChanges<R> | null {
  if (before === after) return null;
  const { prefix, before: oldWindow, after: newWindow } = changedWindow(before ?? [], after ?? []);
  const oldById = new Map(oldWindow.map((record) => [record.id, record]));
  const newIds = new Set(newWindow.map((record) => record.id));

  const removed = oldWindow.filter((record) => !newIds.has(record.id)).map((record) => record.id);
  const put: PutRecord<R>[] = [];
  newWindow.forEach((record, offset) => {
    if (oldById.get(record.id) !== record) put.push({ record, index: prefix + offset });
  });
  const keptInOldOrder = oldWindow.filter((record) => newIds.has(record.id)).map((record) => record.id);
  const keptInNewOrder = newWindow.filter((record) => oldById.has(record.id)).map((record) => record.id);
  const reordered = keptInOldOrder.some((id, position) => keptInNewOrder[position] !== id);

  if (removed.length === 0 && put.length === 0 && !reordered) return null;
  return { removed, put, reordered };
}

export function changesBetween(before: ZembraDocument, after: ZembraDocument): DocumentChanges {
  const changes: DocumentChanges = { lists: {}, members: [] };
  if (before === after) return changes;
  const lists = changes.lists as Record<RecordListName, ListChanges | undefined>;
  for (const name of RECORD_LISTS) {
    const listChanges = listChangesBetween<{ id: string }>(before[name], after[name]);
    if (listChanges) lists[name] = listChanges;
  }
  const keys = new Set([...Object.keys(before), ...Object.keys(after)]);
  for (const key of keys) {
    if (isRecordList(key)) continue;
    if ((before as unknown as Record<string, unknown>)[key] !== (after as unknown as Record<string, unknown>)[key]) {
      changes.members.push(key);
    }
  }
  return changes;
}

export function hasChanges(changes: DocumentChanges): boolean {
  return changes.members.length > 0 || Object.keys(changes.lists).length > 0;
}
