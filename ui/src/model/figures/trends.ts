// The trend series: the twelve months ending at the selected one, read from the month history's sums (and one
// category's records in those months), so a series costs twelve months, whatever the length of the history.

import type { Category } from "../document";
import { monthKey } from "../rules/dates";
import { toAmount } from "../rules/numbers";
import { limitOf } from "./categoryLimits";
import { expenseCategories, type ExpenseCategories } from "./monthBlocks";
import type { MonthBucket, MonthHistory } from "./monthHistory";

export const TREND_MONTHS = 12;

/** The month keys of the `count` months ending at (and including) the given one, oldest first. */
export function trendMonths(year: number, month: number, count = TREND_MONTHS): string[] {
  const keys: string[] = [];
  for (let back = count - 1; back >= 0; back--) {
    const index = year * 12 + month - back;
    keys.push(monthKey(Math.floor(index / 12), ((index % 12) + 12) % 12));
  }
  return keys;
}

export interface FlowPoint {
  month: string;
  income: number;
  expense: number;
  net: number;
}

export function monthlyFlow(history: MonthHistory, months: readonly string[]): FlowPoint[] {
  return months.map((month) => {
    const { income, expense } = history.month(month).sums;
    return { month, income, expense, net: income - expense };
  });
}

export interface WorthPoint {
  month: string;
  /** The balance at the month's end. */
  balance: number;
  /** Balance plus what the goals held at the month's end. */
  netWorth: number;
}

/**
 * Month-end balance and net worth, counted back from today's: a month's end holds today's figure less what
 * every later month moved. Goal transfers move net worth not at all; income and expenses (goal completions
 * too) do. Records without a date stay in every month's figure, as they are in today's.
 */
export function worthSeries(history: MonthHistory, months: readonly string[], balance: number, totalSavings: number): WorthPoint[] {
  const keys = history.monthKeys;
  // Walk the months newest first, taking off each later month's movement once it is passed.
  const points: WorthPoint[] = [];
  let position = keys.length - 1;
  let laterBalance = 0;
  let laterWorth = 0;
  for (let index = months.length - 1; index >= 0; index--) {
    const month = months[index];
    while (position >= 0 && keys[position] > month) {
      const { sums } = history.month(keys[position]);
      laterBalance += sums.balanceMovement;
      laterWorth += sums.netWorthMovement;
      position -= 1;
    }
    points.push({ month, balance: balance - laterBalance, netWorth: balance + totalSavings - laterWorth });
  }
  return points.reverse();
}

export interface CategoryTrend {
  category: Category;
  points: { month: string; spent: number }[];
  /** Null without a monthly limit above 0. */
  limit: number | null;
  /** Mean over all the months, those without spending counting as 0. */
  average: number;
}

/** Each month's expense spending per category, kept while the month and the categories stay the same objects. */
const spendingCache = new WeakMap<MonthBucket, { categories: readonly Category[]; byCategory: Map<Category, number> }>();

function spendingByCategory(bucket: MonthBucket, categories: readonly Category[], finder: ExpenseCategories): Map<Category, number> {
  const cached = spendingCache.get(bucket);
  if (cached?.categories === categories) return cached.byCategory;
  const byCategory = new Map<Category, number>();
  for (const record of bucket.records) {
    if (record.type !== "expense") continue;
    const category = finder.of(record);
    if (category) byCategory.set(category, (byCategory.get(category) ?? 0) + toAmount(record.amount));
  }
  spendingCache.set(bucket, { categories, byCategory });
  return byCategory;
}

/**
 * One expense category's spending per month; null when no expense category has that id. A change moves only
 * its own month, so after one the other months' spending is read from what was found before.
 */
export function categoryTrend(
  history: MonthHistory,
  months: readonly string[],
  categories: readonly Category[],
  categoryId: string,
): CategoryTrend | null {
  const finder = expenseCategories(categories);
  const category = finder.categories.find((candidate) => candidate.id === categoryId);
  if (!category) return null;
  const points = months.map((month) => ({ month, spent: spendingByCategory(history.month(month), categories, finder).get(category) ?? 0 }));
  const average = points.length > 0 ? points.reduce((sum, point) => sum + point.spent, 0) / points.length : 0;
  return { category, points, limit: limitOf(category), average };
}
