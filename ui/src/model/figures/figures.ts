// Figures derived from the data document and the selected month. Pure functions:
// the store memoises them on document identity and month key.

import { changedWindow } from "../changes";
import type { Transaction, ZembraDocument } from "../document";
import { isGoalActive } from "../rules/goals";
import { toAmount } from "../rules/numbers";

/** Money that left or entered the balance through one transaction; goal-linked income and expenses move none. */
export function balanceEffect(transaction: Transaction): number {
  const amount = toAmount(transaction.amount);
  switch (transaction.type) {
    case "income":
      return transaction.goalId ? 0 : amount;
    case "expense":
      return transaction.goalId ? 0 : -amount;
    case "saving":
      return -amount;
    case "saving_withdrawal":
      return amount;
    default:
      return 0;
  }
}

/** The fields `balanceEffect` reads: all a first screen needs of the transactions it does not show. */
export const BALANCE_FIELDS = ["type", "amount", "goalId"] as const satisfies readonly (keyof Transaction)[];

/** How a first screen leaves a long history's older transactions for later: by date, keeping what the balance reads. */
export const OLDER_TRANSACTIONS = { part: { list: "transactions", by: "date" }, fields: BALANCE_FIELDS } as const;

/**
 * The balance effect of transactions given as one array per `BALANCE_FIELDS` entry (`{"type": [...], ...}`, null
 * for an absent field); null unless every field is an array of `count` values.
 */
export function movementOfFields(columns: unknown, count: number): number | null {
  if (typeof columns !== "object" || columns === null) return null;
  const lists = BALANCE_FIELDS.map((field) => (columns as Record<string, unknown>)[field]);
  if (!lists.every((list) => Array.isArray(list) && list.length === count)) return null;
  const [types, amounts, goalIds] = lists as unknown[][];
  let movement = 0;
  for (let index = 0; index < count; index++) {
    movement += balanceEffect({ type: types[index], amount: amounts[index], goalId: goalIds[index] } as Transaction);
  }
  return movement;
}

export function computeBalance(document: ZembraDocument): number {
  let balance = toAmount(document.settings.initialBalance);
  for (const transaction of document.transactions) balance += balanceEffect(transaction);
  return balance;
}

export function computeTotalSavings(document: ZembraDocument): number {
  let total = 0;
  for (const goal of document.goals) if (isGoalActive(goal)) total += toAmount(goal.currentAmount);
  return total;
}

export interface MonthTotals {
  monthIncome: number;
  /** Counts goal completions too: the saved money is spent in that month. */
  monthExpense: number;
}

export function computeMonthTotals(document: ZembraDocument, monthKey: string): MonthTotals {
  let monthIncome = 0;
  let monthExpense = 0;
  for (const transaction of document.transactions) {
    if (typeof transaction.date !== "string" || !transaction.date.startsWith(monthKey)) continue;
    if (transaction.type === "income" && !transaction.goalId) monthIncome += toAmount(transaction.amount);
    else if (transaction.type === "expense") monthExpense += toAmount(transaction.amount);
  }
  return { monthIncome, monthExpense };
}

export interface DocumentFigures extends MonthTotals {
  balance: number;
  totalSavings: number;
}

function movementOf(transactions: readonly Transaction[]): number {
  let movement = 0;
  for (const transaction of transactions) movement += balanceEffect(transaction);
  return movement;
}

function monthTotalsOf(transactions: readonly Transaction[], monthKey: string): MonthTotals {
  return computeMonthTotals({ transactions } as ZembraDocument, monthKey);
}

/**
 * A calculator of the figures that follows document versions. Operations keep unchanged
 * transactions as the same objects, so a new version moves the sums by the records between the
 * shared head and tail only: an add costs a scan of references, not a walk through the history.
 * A new month key sums that month afresh.
 */
export function createFiguresMemo(): (document: ZembraDocument, monthKey: string) => DocumentFigures {
  let source: ZembraDocument | null = null;
  let transactions: readonly Transaction[] = [];
  let movement = 0;
  let goals: ZembraDocument["goals"] | null = null;
  let totalSavings = 0;
  let month: { key: string; totals: MonthTotals } | null = null;
  let last: DocumentFigures | null = null;

  return (document, monthKey) => {
    if (last && document === source && month?.key === monthKey) return last;
    if (document.transactions !== transactions) {
      const { before, after } = changedWindow(transactions, document.transactions);
      movement += movementOf(after) - movementOf(before);
      if (month) {
        const gone = monthTotalsOf(before, month.key);
        const come = monthTotalsOf(after, month.key);
        month = {
          key: month.key,
          totals: {
            monthIncome: month.totals.monthIncome + come.monthIncome - gone.monthIncome,
            monthExpense: month.totals.monthExpense + come.monthExpense - gone.monthExpense,
          },
        };
      }
      transactions = document.transactions;
    }
    if (document.goals !== goals) {
      goals = document.goals;
      totalSavings = computeTotalSavings(document);
    }
    if (!month || month.key !== monthKey) month = { key: monthKey, totals: computeMonthTotals(document, monthKey) };
    source = document;
    last = { balance: toAmount(document.settings.initialBalance) + movement, totalSavings, ...month.totals };
    return last;
  };
}
