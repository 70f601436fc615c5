// The operations list as a CSV file for spreadsheet programs: one row per record in the list's order,
// UTF-8 with a byte order mark so they read the text as UTF-8, amounts signed with "." decimals.

import type { Category, Goal, Transaction, TransactionType } from "../document";
import { makeCategoryLookup, makeGoalLookup } from "./recordLookup";

export interface CsvTexts {
  /** Column titles, in the page's language. */
  headings: { date: string; type: string; amount: string; category: string; note: string };
  /** The name of each kind of record. */
  types: Record<TransactionType, string>;
}

const BYTE_ORDER_MARK = "\uFEFF";
// Spreadsheet programs run a cell that starts with one of these as a formula, even from a CSV file.
const FORMULA_START = /^[=+\-@\t\r]/;

/** A text cell that a spreadsheet shows as the text itself, never runs, and splits nowhere. */
export function textCell(text: string): string {
  const safe = FORMULA_START.test(text) ? `'${text}` : text;
  return /[",\r\n]/.test(safe) ? `"${safe.replaceAll('"', '""')}"` : safe;
}

/** Money in (+) or out (-) of the user's pocket, as a plain number a spreadsheet reads: "-12.5" → "-12.50". */
export function amountCell(record: Pick<Transaction, "type" | "amount">): string {
  const amount = Math.abs(Number(record.amount));
  if (!Number.isFinite(amount)) return "";
  const outgoing = record.type === "expense" || record.type === "saving";
  return `${outgoing && amount !== 0 ? "-" : ""}${amount.toFixed(2)}`;
}

export function operationsCsv(
  records: readonly Transaction[],
  categories: readonly Category[],
  goals: readonly Goal[],
  { headings, types }: CsvTexts,
): string {
  const category = makeCategoryLookup(categories);
  const goal = makeGoalLookup(goals);
  const lines = [[headings.date, headings.type, headings.amount, headings.category, headings.note].map(textCell).join(",")];
  for (const record of records) {
    const place = record.goalId ? goal(record.goalId)?.name : category.byId(record.categoryId)?.name;
    lines.push(
      [
        textCell(typeof record.date === "string" ? record.date : ""),
        textCell(types[record.type] ?? String(record.type ?? "")),
        amountCell(record),
        textCell(place ?? ""),
        textCell(typeof record.description === "string" ? record.description : ""),
      ].join(","),
    );
  }
  return `${BYTE_ORDER_MARK}${lines.join("\r\n")}\r\n`;
}

/** "zembra_operations_2025-03.csv": the month the list shows. */
export function operationsCsvName(monthKey: string): string {
  return `zembra_operations_${monthKey}.csv`;
}
