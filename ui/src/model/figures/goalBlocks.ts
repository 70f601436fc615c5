// The analytics figures of capital and savings goals: what is held, what is planned, and how each goal stands.

import type { Goal } from "../document";
import { toAmount } from "../rules/numbers";

export interface Capital {
  balance: number;
  inGoals: number;
  goalCount: number;
  capital: number;
  initialBalance: number;
}

export function capitalFigures(balance: number, totalSavings: number, goals: readonly Goal[], initialBalance: unknown): Capital {
  return {
    balance,
    inGoals: totalSavings,
    goalCount: goals.length,
    capital: balance + totalSavings,
    initialBalance: toAmount(initialBalance),
  };
}

/** Saved as a share of the target, whole percent, at most 100; 0 without a target above 0. */
function progressOf(current: number, target: number): number {
  return target > 0 ? Math.min(100, Math.round((current / target) * 100)) : 0;
}

const targetSum = (goals: readonly Goal[]) => goals.reduce((sum, goal) => sum + toAmount(goal.targetAmount), 0);

export interface SavingsOverview {
  saved: number;
  /** Every goal's target, completed ones included. */
  target: number;
  goalCount: number;
  progress: number;
  remaining: number;
}

/** `totalSavings` leaves completed goals out while their targets stay in: completing one makes the remainder grow. */
export function savingsOverview(goals: readonly Goal[], totalSavings: number): SavingsOverview {
  const target = targetSum(goals);
  return {
    saved: totalSavings,
    target,
    goalCount: goals.length,
    progress: progressOf(totalSavings, target),
    remaining: Math.max(0, target - totalSavings),
  };
}

export interface GoalStatus {
  total: number;
  /** Saved at least the target, completed or not. */
  done: number;
  inProgress: number;
  averageProgress: number;
  averageTarget: number;
}

export function goalStatus(goals: readonly Goal[]): GoalStatus {
  let done = 0;
  let progressSum = 0;
  for (const goal of goals) {
    const current = toAmount(goal.currentAmount);
    const target = toAmount(goal.targetAmount);
    if (current >= target) done += 1;
    progressSum += target > 0 ? Math.min(100, (current / target) * 100) : 0;
  }
  const count = goals.length;
  return {
    total: count,
    done,
    inProgress: count - done,
    averageProgress: count > 0 ? Math.round(progressSum / count) : 0,
    averageTarget: count > 0 ? Math.round(targetSum(goals) / count) : 0,
  };
}

export interface GoalBreakdownRow {
  goal: Goal;
  icon: string;
  achieved: boolean;
  progress: number;
  current: number;
}

export function goalsBreakdown(goals: readonly Goal[]): GoalBreakdownRow[] {
  return goals.map((goal) => {
    const current = toAmount(goal.currentAmount);
    const target = toAmount(goal.targetAmount);
    return { goal, icon: goal.icon || "savings", achieved: current >= target, progress: progressOf(current, target), current };
  });
}
