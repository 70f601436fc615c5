// The rows of the home page's categories and goals blocks.

import type { Category, Goal, Transaction } from "../document";
import { makeCategoryLookup } from "../queries/recordLookup";
import { limitOf } from "./categoryLimits";
import { toAmount } from "../rules/numbers";

export const HOME_BLOCK_SIZE = 5;
export const UNCATEGORIZED_ID = "uncategorized";

export interface SpendingEntry {
  id: string;
  /** Absent for the uncategorized entry. */
  category?: Category;
  name: string;
  spent: number;
  /** Only a positive numeric monthly limit counts. */
  limit: number | null;
  /** Share of the limit (clamped to 0-100), or of all month expenses for the uncategorized entry. */
  percent: number;
  overLimit: boolean;
}

/**
 * Every expense category with its spending in the month, plus an uncategorized entry when money
 * went to no known category; sorted by spending, ties by name. `monthRecords` are the month's
 * transactions; goal completions (expenses carrying a goal) count as spending.
 */
export function monthSpendingTable(
  categories: readonly Category[],
  monthRecords: readonly Transaction[],
  uncategorizedName: string,
  collator: Intl.Collator = new Intl.Collator(),
): SpendingEntry[] {
  const expenseCategories = categories.filter((category) => category.type === "expense");
  const lookup = makeCategoryLookup(expenseCategories);
  const spentById = new Map<Category, number>();
  let total = 0;
  let uncategorized = 0;
  for (const record of monthRecords) {
    if (record.type !== "expense") continue;
    const amount = toAmount(record.amount);
    total += amount;
    if (!(amount > 0)) continue;
    const category = record.categoryId ? lookup.byLink(record.categoryId, record.description?.trim() || undefined) : undefined;
    if (category) spentById.set(category, (spentById.get(category) ?? 0) + amount);
    else uncategorized += amount;
  }

  const entries: SpendingEntry[] = expenseCategories.map((category) => {
    const spent = spentById.get(category) ?? 0;
    const limit = limitOf(category);
    return {
      id: category.id,
      category,
      name: typeof category.name === "string" ? category.name : "",
      spent,
      limit,
      percent: limit === null ? 0 : Math.min(100, Math.max(0, (spent / limit) * 100)),
      overLimit: limit !== null && spent > limit,
    };
  });
  if (uncategorized > 0) {
    entries.push({
      id: UNCATEGORIZED_ID,
      name: uncategorizedName,
      spent: uncategorized,
      limit: null,
      percent: total > 0 ? (uncategorized / total) * 100 : 0,
      overLimit: false,
    });
  }
  return entries.sort((a, b) => b.spent - a.spent || collator.compare(a.name, b.name));
}

/** "150%" against a limit (it may pass 100), the share when there is none, else nothing. */
export function spendingPercentLabel(entry: SpendingEntry): string {
  if (entry.limit !== null) return `${Math.round((entry.spent / entry.limit) * 100)}%`;
  return entry.percent > 0 ? `${Math.round(entry.percent)}%` : "";
}

export interface GoalRow {
  goal: Goal;
  current: number;
  target: number;
  progress: number;
}

/** The first goals in stored order, completed ones included, with their progress. */
export function homeGoalRows(goals: readonly Goal[]): GoalRow[] {
  return goals.slice(0, HOME_BLOCK_SIZE).map((goal) => {
    const current = toAmount(goal.currentAmount);
    const target = toAmount(goal.targetAmount);
    return { goal, current, target, progress: target > 0 ? (current / target) * 100 : 0 };
  });
}
