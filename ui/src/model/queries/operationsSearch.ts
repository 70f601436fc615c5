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

// The description and the amount's decimal texts, apart so a query cannot match across them.
const SEPARATOR = "\u0000";
const preparedText = new WeakMap<Transaction, string>();

/** The amount as stored ("12.5") and with the two decimals the lists show ("12.50"). */
function amountTexts(amount: unknown): string {
  const number = Number(amount);
  if (!Number.isFinite(number)) return String(amount);
  const plain = String(number);
  const cents = number.toFixed(2);
  return cents === plain ? plain : `${plain}${SEPARATOR}${cents}`;
}

function searchText(record: Transaction): string {
  let text = preparedText.get(record);
  if (text === undefined) {
    const description = typeof record.description === "string" ? record.description.toLowerCase() : "";
    text = `${description}${SEPARATOR}${amountTexts(record.amount)}`;
    preparedText.set(record, text);
  }
  return text;
}

// An amount as the lists write it ("- 1 234,56 ₽", groups apart by no-break spaces) or as people type it
// ("1234,56", "1234.56"): an optional sign, digits with spaces between groups, one decimal mark, a symbol.
const AMOUNT_QUERY = /^[+\-\u2212]?\s*(\d[\d\s]*(?:[.,]\d*)?|[.,]\d+)\s*(?:\p{Sc}|br)?$/iu;

/** The decimal text an amount-shaped query stands for ("1 234,5" → "1234.5"); null for any other query. */
export function amountQueryOf(text: string): string | null {
  const match = AMOUNT_QUERY.exec(text.trim());
  return match ? match[1].replace(/\s/g, "").replace(",", ".") : null;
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
 * description, category name (by id), goal name (by id) or amount contains the lower-cased text; an
 * amount is also found as the lists write it or as it is typed with a comma.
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
  const amountQuery = amountQueryOf(text);
  const categoryHits = idsWhoseNameHas(categories, query);
  const goalHits = idsWhoseNameHas(goals, query);
  const found: Transaction[] = [];
  for (let position = 0; position < records.length; position++) {
    const record = records[position];
    if (!passesFilter(record, filter)) continue;
    if (
      texts[position].includes(query) ||
      (amountQuery !== null && texts[position].includes(amountQuery)) ||
      (record.categoryId !== undefined && categoryHits.has(record.categoryId)) ||
      (record.goalId !== undefined && goalHits.has(record.goalId))
    ) {
      found.push(record);
    }
  }
  return found;
}
