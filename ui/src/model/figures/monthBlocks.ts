// The analytics figures of one month: spending by category, the month's results, averages and records, and
// the month's flow into and out of goals. Each reads the month's records and sums from the month history.

import type { Category, Transaction } from "../document";
import { makeCategoryLookup, type CategoryLookup } from "../queries/recordLookup";
import { toAmount } from "../rules/numbers";
import type { MonthBucket } from "./monthHistory";

export const SEGMENT_PALETTE = [
  "#A8C7FA",
  "#79D6B3",
  "#FFB4AB",
  "#FDE293",
  "#C48BFA",
  "#FF9E80",
  "#80DEEA",
  "#F48FB1",
  "#A7F3D0",
  "#CBD5E1",
] as const;
export const NO_CATEGORY_KEY = "no-category";
export const RANKING_SIZE = 5;

const roundToTenth = (value: number) => Math.round(value * 10) / 10;

/** The expense categories and how a record finds its one: by id, id in another case, name, or its description as a name. */
export interface ExpenseCategories {
  categories: readonly Category[];
  of(record: Transaction): Category | undefined;
}

export function expenseCategories(categories: readonly Category[]): ExpenseCategories {
  const expense = categories.filter((category) => category.type === "expense");
  const lookup: CategoryLookup = makeCategoryLookup(expense);
  return {
    categories: expense,
    of: (record) =>
      lookup.byLink(
        typeof record.categoryId === "string" ? record.categoryId : undefined,
        typeof record.description === "string" ? record.description.trim() || undefined : undefined,
      ),
  };
}

export interface Segment {
  key: string;
  /** Absent for the records of no category. */
  category?: Category;
  name: string;
  icon: string;
  color: string;
  amount: number;
  /** Share of the month's expenses, one decimal. */
  percent: number;
}

/** The month's spending per category, largest first; a category without colour takes the palette's by first appearance. */
export function categorySegments(categories: readonly Category[], month: MonthBucket, uncategorizedName: string): Segment[] {
  const finder = expenseCategories(categories);
  const byKey = new Map<string, { category?: Category; amount: number }>();
  let total = 0;
  for (const record of month.records) {
    if (record.type !== "expense") continue;
    const amount = toAmount(record.amount);
    const category = finder.of(record);
    const key = category ? category.id : NO_CATEGORY_KEY;
    const segment = byKey.get(key);
    if (segment) segment.amount += amount;
    else byKey.set(key, { category, amount });
    total += amount;
  }
  const kept = [...byKey.entries()].filter(([, segment]) => segment.amount > 0);
  return kept
    .map(([key, { category, amount }], position): Segment => ({
      key,
      category,
      name: category ? String(category.name ?? "") : uncategorizedName,
      icon: category ? category.icon || "folder" : "help_outline",
      color: category?.color || SEGMENT_PALETTE[position % SEGMENT_PALETTE.length],
      amount,
      percent: total === 0 ? 0 : roundToTenth((amount / total) * 100),
    }))
    .sort((a, b) => b.amount - a.amount);
}

export interface MonthResults {
  income: number;
  incomeCount: number;
  expense: number;
  expenseCount: number;
  net: number;
  /** Net as a share of income, 0-100; 0 without income. */
  savingsRate: number;
  deposit: number;
  withdrawal: number;
}

export function monthResults({ sums }: MonthBucket): MonthResults {
  const net = sums.income - sums.expense;
  return {
    income: sums.income,
    incomeCount: sums.incomeCount,
    expense: sums.expense,
    expenseCount: sums.expenseCount,
    net,
    savingsRate: sums.income > 0 ? Math.min(100, Math.max(0, (net / sums.income) * 100)) : 0,
    deposit: sums.deposit,
    withdrawal: sums.withdrawal,
  };
}

export interface LargestRecord {
  amount: number;
  /** DD.MM, or null when the record has no full date. */
  dayMonth: string | null;
}

export interface MonthAverages {
  count: number;
  /** The days the daily average divides by. */
  days: number;
  dailyExpense: number;
  expenseCheck: number;
  incomeCheck: number;
  largestExpense: LargestRecord | null;
  largestIncome: LargestRecord | null;
}

/** Days of a month: up to today in the current month, all of it otherwise (future months included). */
export function countedDays(monthKey: string, today: Date): number {
  const [year, month] = monthKey.split("-").map(Number);
  if (year === today.getFullYear() && month === today.getMonth() + 1) return Math.max(1, today.getDate());
  return new Date(year, month, 0).getDate();
}

/** The first record whose amount no later one exceeds. */
function largestOf(records: readonly Transaction[], accepts: (record: Transaction) => boolean): LargestRecord | null {
  let largest: Transaction | null = null;
  let largestAmount = 0;
  for (const record of records) {
    if (!accepts(record)) continue;
    const amount = toAmount(record.amount);
    if (largest === null || amount > largestAmount) {
      largest = record;
      largestAmount = amount;
    }
  }
  if (largest === null) return null;
  const date = largest.date;
  const dayMonth = /^\d{4}-\d{2}-\d{2}/.test(date) ? `${date.slice(8, 10)}.${date.slice(5, 7)}` : null;
  return { amount: largestAmount, dayMonth };
}

const isMonthExpense = (record: Transaction) => record.type === "expense";
const isMonthIncome = (record: Transaction) => record.type === "income" && !record.goalId;
const average = (sum: number, count: number) => (count > 0 ? Math.round(sum / count) : 0);

export function monthAverages(month: MonthBucket, monthKey: string, today: Date): MonthAverages {
  const { sums, records } = month;
  const days = countedDays(monthKey, today);
  return {
    count: sums.count,
    days,
    dailyExpense: sums.expense === 0 ? 0 : Math.round(sums.expense / days),
    expenseCheck: average(sums.expense, sums.expenseCount),
    incomeCheck: average(sums.income, sums.incomeCount),
    largestExpense: largestOf(records, isMonthExpense),
    largestIncome: largestOf(records, isMonthIncome),
  };
}

export interface GoalFlow {
  deposit: number;
  depositCount: number;
  withdrawal: number;
  /** Withdrawals in either stored form, whatever their description. */
  withdrawalCount: number;
  growth: number;
}

export function monthGoalFlow({ sums }: MonthBucket): GoalFlow {
  return {
    deposit: sums.deposit,
    depositCount: sums.depositCount,
    withdrawal: sums.withdrawal,
    withdrawalCount: sums.goalOutflowCount,
    growth: sums.deposit - sums.withdrawal,
  };
}
