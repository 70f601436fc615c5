// Savings goals: their progress and what the editor and the deposit and withdraw dialogs accept.

import type { Goal } from "../document";
import { MAX_NAME_LENGTH, amountProblem } from "./money";

export const GOAL_ICONS = [
  "savings", "account_balance_wallet", "payments", "trending_up", "devices", "smartphone", "flight", "directions_car",
  "home", "apartment", "shield", "school", "diamond", "watch", "card_giftcard", "flag", "shopping_bag",
  "sports_esports", "fitness_center", "beach_access", "celebration", "stars", "spa",
] as const;

export const DEFAULT_GOAL_ICON = "savings";
export const NEW_GOAL_COLOR = "var(--accent-cyan)";

function amountOf(value: unknown): number {
  const amount = Number(value);
  return Number.isFinite(amount) ? amount : 0;
}

export function isGoalCompleted(goal: Pick<Goal, "completedAt">): boolean {
  return goal.completedAt !== undefined && goal.completedAt !== null && goal.completedAt !== "";
}

export interface GoalProgress {
  saved: number;
  /** Null without a target above 0. */
  target: number | null;
  /** Saved / target x 100, not capped; 0 without a target. */
  progress: number;
  reached: boolean;
}

/** Progress of a goal; `targetOverride` is what the editor's target field holds while typing. */
export function goalProgress(goal: Pick<Goal, "currentAmount" | "targetAmount">, targetOverride?: number | null): GoalProgress {
  const saved = amountOf(goal.currentAmount);
  const raw = targetOverride ?? Number(goal.targetAmount ?? 0);
  const target = Number.isFinite(raw) && raw > 0 ? raw : null;
  if (target === null) return { saved, target, progress: 0, reached: false };
  return { saved, target, progress: (saved / target) * 100, reached: saved >= target };
}

export type GoalFormError = "emptyName" | "nameTooLong" | "invalidTarget" | "targetTooLarge";

export type GoalFormResult = { ok: true; name: string; targetAmount: number } | { ok: false; error: GoalFormError };

/** Goal names may repeat: nothing refers to a goal by name, and two trips in one year are real. */
export function validateGoalForm(name: string, target: number): GoalFormResult {
  const trimmed = name.trim();
  if (trimmed === "") return { ok: false, error: "emptyName" };
  if ([...trimmed].length > MAX_NAME_LENGTH) return { ok: false, error: "nameTooLong" };
  const problem = amountProblem(target);
  if (problem === "invalid") return { ok: false, error: "invalidTarget" };
  if (problem === "tooLarge") return { ok: false, error: "targetTooLarge" };
  return { ok: true, name: trimmed, targetAmount: target };
}

export type GoalMoveError = "invalidAmount" | "amountTooLarge" | "exceedsSavings";

/** A deposit may exceed the balance; a withdrawal may not exceed what the goal holds. */
export function validateGoalMove(kind: "deposit" | "withdraw", amount: number, goal: Pick<Goal, "currentAmount">): GoalMoveError | null {
  const problem = amountProblem(amount);
  if (problem === "invalid") return "invalidAmount";
  if (problem === "tooLarge") return "amountTooLarge";
  if (kind === "withdraw" && amount > amountOf(goal.currentAmount)) return "exceedsSavings";
  return null;
}
