// Figures derived from the data document and the selected month. Pure functions:
// the store memoises them on document identity and month key.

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

/**
 * A calculator that recomputes the document-wide figures only for a new document and
 * the month totals only for a new document or month key.
 */
export function createFiguresMemo(): (document: ZembraDocument, monthKey: string) => DocumentFigures {
  let balanceFor: ZembraDocument | null = null;
  let documentFigures = { balance: 0, totalSavings: 0 };
  let monthFor: { document: ZembraDocument; monthKey: string } | null = null;
  let monthTotals: MonthTotals = { monthIncome: 0, monthExpense: 0 };
  let last: DocumentFigures | null = null;

  return (document, monthKey) => {
    let changed = false;
    if (balanceFor !== document) {
      balanceFor = document;
      documentFigures = { balance: computeBalance(document), totalSavings: computeTotalSavings(document) };
      changed = true;
    }
    if (!monthFor || monthFor.document !== document || monthFor.monthKey !== monthKey) {
      monthFor = { document, monthKey };
      monthTotals = computeMonthTotals(document, monthKey);
      changed = true;
    }
    if (changed || !last) last = { ...documentFigures, ...monthTotals };
    return last;
  };
}
