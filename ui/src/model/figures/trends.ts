// The trend series: the twelve months ending at the selected one, read from the month history's sums (and one
// category's records in those months), so a series costs twelve months, whatever the length of the history.

import type { Category } from "../document";
import { monthKey } from "../rules/dates";
import { toAmount } from "../rules/numbers";
import { limitOf } from "./categoryLimits";
import { expenseCategories } from "./monthBlocks";
import type { MonthHistory } from "./monthHistory";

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

/** One expense category's spending per month; null when no expense category has that id. */
export function categoryTrend(history: MonthHistory, months: readonly string[], categories: readonly Category[], categoryId: string): CategoryTrend | null {
  const finder = expenseCategories(categories);
  const category = finder.categories.find((candidate) => candidate.id === categoryId);
  if (!category) return null;
  const points = months.map((month) => {
    let spent = 0;
    for (const record of history.month(month).records) {
      if (record.type === "expense" && finder.of(record) === category) spent += toAmount(record.amount);
    }
    return { month, spent };
  });
  const average = points.length > 0 ? points.reduce((sum, point) => sum + point.spent, 0) / points.length : 0;
  return { category, points, limit: limitOf(category), average };
}
