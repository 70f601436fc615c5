// Filters and text search of the operations screen. Each record's searchable text is prepared once
// and kept by record identity, so a new document version prepares only its new or changed records
// and a keystroke only compares prepared text.

import type { Category, Goal, Transaction } from "../document";
import { isGoalWithdrawal } from "../rules/transactionKinds";

export type OperationsFilter = "all" | "income" | "expense" | "saving";
export const OPERATIONS_FILTERS: readonly OperationsFilter[] = ["all", "income", "expense", "saving"];

export function passesFilter(record: Transaction, filter: OperationsFilter): boolean {
  switch (filter) {
    case "all":
      return true;
    case "income":
      return record.type === "income" && !record.goalId;
    case "expense":
      return record.type === "expense";
    case "saving":
      return record.type === "saving" || isGoalWithdrawal(record) || (record.type === "expense" && !!record.goalId);
  }
}

// The description and the amount's decimal text, apart so a query cannot match across the two.
const SEPARATOR = "\u0000";
const preparedText = new WeakMap<Transaction, string>();

function searchText(record: Transaction): string {
  let text = preparedText.get(record);
  if (text === undefined) {
    const description = typeof record.description === "string" ? record.description.toLowerCase() : "";
    text = `${description}${SEPARATOR}${String(record.amount)}`;
    preparedText.set(record, text);
  }
  return text;
}

/** A list of records with their searchable texts at the same positions. */
export interface SearchIndex {
  records: readonly Transaction[];
  texts: readonly string[];
}

const indexes = new WeakMap<readonly Transaction[], SearchIndex>();

/**
 * The index of a list, made once per list. Texts are kept per record, so the list of the next document
 * version lower-cases only its new and changed records.
 */
export function searchIndexOf(records: readonly Transaction[]): SearchIndex {
  let index = indexes.get(records);
  if (!index) {
    index = { records, texts: records.map(searchText) };
    indexes.set(records, index);
  }
  return index;
}

const lowerNames = new WeakMap<readonly { id: string; name: string }[], [string, string][]>();

function namesOf(records: readonly { id: string; name: string }[]): [string, string][] {
  let names = lowerNames.get(records);
  if (!names) {
    names = records.map((record) => [record.id, typeof record.name === "string" ? record.name.toLowerCase() : ""]);
    lowerNames.set(records, names);
  }
  return names;
}

function idsWhoseNameHas(records: readonly { id: string; name: string }[], query: string): Set<string> {
  const ids = new Set<string>();
  for (const [id, name] of namesOf(records)) if (name.includes(query)) ids.add(id);
  return ids;
}

export interface OperationsQuery {
  text: string;
  filter: OperationsFilter;
}

/**
 * The records that pass the filter and, when the text holds anything besides white space, whose
 * description, category name (by id), goal name (by id) or amount contains the lower-cased text.
 * Order is kept.
 */
export function searchOperations(
  { records, texts }: SearchIndex,
  categories: readonly Category[],
  goals: readonly Goal[],
  { text, filter }: OperationsQuery,
): Transaction[] {
  const searching = text.trim() !== "";
  if (!searching) return filter === "all" ? records.slice() : records.filter((record) => passesFilter(record, filter));
  const query = text.toLowerCase();
  const categoryHits = idsWhoseNameHas(categories, query);
  const goalHits = idsWhoseNameHas(goals, query);
  const found: Transaction[] = [];
  for (let position = 0; position < records.length; position++) {
    const record = records[position];
    if (!passesFilter(record, filter)) continue;
    if (
      texts[position].includes(query) ||
      (record.categoryId !== undefined && categoryHits.has(record.categoryId)) ||
      (record.goalId !== undefined && goalHits.has(record.goalId))
    ) {
      found.push(record);
    }
  }
  return found;
}
