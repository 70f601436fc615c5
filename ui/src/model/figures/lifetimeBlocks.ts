// The analytics figures over the whole history, read from the month history's sums.

import type { MonthHistory } from "./monthHistory";

const DAY_MS = 86_400_000;

export interface GoalHistory {
  deposit: number;
  withdrawal: number;
  /** The deposits and the withdrawals counted in `withdrawal`. */
  operations: number;
}

export function goalHistory({ lifetime }: MonthHistory): GoalHistory {
  return { deposit: lifetime.deposit, withdrawal: lifetime.withdrawal, operations: lifetime.depositCount + lifetime.withdrawalCount };
}

export interface LifetimeTotals {
  income: number;
  expense: number;
  deposit: number;
  count: number;
  daysTracking: number;
}

/**
 * Days since the earliest dated record, its date read at midnight UTC, rounded up and at least 1. Records
 * without a well-formed date are left out: such a record does not reset the tracking period.
 */
export function daysTracking(firstDate: string | null, now: Date): number {
  if (firstDate === null) return 1;
  const [year, month, day] = firstDate.split("-").map(Number);
  return Math.max(1, Math.ceil((now.getTime() - Date.UTC(year, month - 1, day)) / DAY_MS));
}

export function lifetimeTotals(history: MonthHistory, now: Date): LifetimeTotals {
  const { lifetime } = history;
  return {
    income: lifetime.income,
    expense: lifetime.expense,
    deposit: lifetime.deposit,
    count: lifetime.count,
    daysTracking: daysTracking(history.firstDate, now),
  };
}
