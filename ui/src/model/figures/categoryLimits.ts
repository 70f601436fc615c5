// A category's spending in the selected month measured against its monthly limit.

import type { Category, Transaction, ZembraDocument } from "../document";
import { monthList } from "../queries/monthList";
import { makeCategoryLookup } from "../queries/recordLookup";
import { readOptionalAmount } from "../rules/money";
import { toAmount } from "../rules/numbers";

export const OVER_LIMIT_COLOR = "var(--accent-coral)";

const inMonth = (transaction: Transaction, monthKey: string) =>
  typeof transaction.date === "string" && transaction.date.startsWith(monthKey);

/** The stored limit when it counts: an expense category with a numeric limit above 0; else null. */
export function limitOf(category: Pick<Category, "type" | "monthlyLimit">): number | null {
  const limit = category.monthlyLimit;
  return category.type === "expense" && typeof limit === "number" && Number.isFinite(limit) && limit > 0 ? limit : null;
}

export interface LimitMeasure {
  limit: number | null;
  /** 0-100: the width of the bar. */
  percentage: number;
  /** Spent / limit as a whole percentage, not capped (a label may read 150%); null without a limit. */
  usedPercent: number | null;
  over: boolean;
}

export function measureLimit(spent: number, limit: number | null): LimitMeasure {
  if (limit === null || !(limit > 0)) return { limit: null, percentage: 0, usedPercent: null, over: false };
  const ratio = (spent / limit) * 100;
  return {
    limit,
    percentage: Math.min(100, Math.max(0, ratio)),
    usedPercent: Math.round(ratio),
    over: spent > limit,
  };
}

/** The colour a row, bar or amount is drawn in: the category's own until spending passes the limit. */
export function limitColor(categoryColor: string, measure: Pick<LimitMeasure, "over">): string {
  return measure.over ? OVER_LIMIT_COLOR : categoryColor;
}

/**
 * The month total of every category: each transaction of the month (of any type) counts once, for the
 * category its `categoryId` links to, else the one its description names.
 */
export function categoryMonthTotals(document: Pick<ZembraDocument, "categories" | "transactions">, monthKey: string): Map<string, number> {
  const lookup = makeCategoryLookup(document.categories);
  const totals = new Map<string, number>();
  // The month's list is kept per document version and moved by each change, so a change does not walk the history.
  for (const transaction of monthList(document.transactions, monthKey)) {
    const description = typeof transaction.description === "string" ? transaction.description.trim() : "";
    const category = lookup.byLink(transaction.categoryId, description || undefined);
    if (category) totals.set(category.id, (totals.get(category.id) ?? 0) + toAmount(transaction.amount));
  }
  return totals;
}

/** The editor's figure: transactions naming the category by its exact id in the month, of any type. */
export function monthSpendingById(transactions: readonly Transaction[], categoryId: string | undefined, monthKey: string): number {
  if (categoryId === undefined) return 0;
  let spent = 0;
  for (const transaction of transactions) {
    if (transaction.categoryId === categoryId && inMonth(transaction, monthKey)) spent += toAmount(transaction.amount);
  }
  return spent;
}

/**
 * The limit the editor's card shows while typing: the field's amount when the field holds anything
 * (none when that is 0 or no number), else the stored limit.
 */
export function effectiveLimit(limitText: string, category: Pick<Category, "type" | "monthlyLimit"> | null): number | null {
  if (limitText.trim() !== "") {
    const typed = readOptionalAmount(limitText);
    return typed.ok ? typed.amount : null;
  }
  return category ? limitOf({ ...category, type: "expense" }) : null;
}
