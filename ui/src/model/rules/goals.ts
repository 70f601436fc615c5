// Savings goals: their progress and what the editor and the deposit and withdraw dialogs accept.

import type { Goal } from "../document";
import { readAmount } from "./amountText";
import { toAmount } from "./numbers";
import { readName, readRequiredAmount } from "./money";

export const GOAL_ICONS = [
  "savings",
  "account_balance_wallet",
  "payments",
  "trending_up",
  "devices",
  "smartphone",
  "flight",
  "directions_car",
  "home",
  "apartment",
  "shield",
  "school",
  "diamond",
  "watch",
  "card_giftcard",
  "flag",
  "shopping_bag",
  "sports_esports",
  "fitness_center",
  "beach_access",
  "celebration",
  "stars",
  "spa",
] as const;

export const DEFAULT_GOAL_ICON = "savings";
export const NEW_GOAL_COLOR = "var(--accent-cyan)";

export function isGoalActive(goal: Pick<Goal, "completedAt">): boolean {
  return goal.completedAt === undefined || goal.completedAt === null || goal.completedAt === "";
}

export interface GoalProgress {
  saved: number;
  /** Null without a target above 0. */
  target: number | null;
  /** Saved / target x 100, not capped; 0 without a target. */
  progress: number;
  reached: boolean;
}

/**
 * Progress of a goal. `targetText` is what the editor's target field holds while typing: when it holds
 * anything it stands in for the stored target.
 */
export function goalProgress(goal: Pick<Goal, "currentAmount" | "targetAmount">, targetText?: string): GoalProgress {
  const saved = toAmount(goal.currentAmount);
  let target: number | null;
  if (targetText !== undefined && targetText.trim() !== "") {
    const typed = readAmount(targetText);
    target = typed.ok ? typed.amount : null;
  } else {
    const stored = toAmount(goal.targetAmount);
    target = stored > 0 ? stored : null;
  }
  if (target === null) return { saved, target, progress: 0, reached: false };
  return { saved, target, progress: (saved / target) * 100, reached: saved >= target };
}

export type GoalFormError = "emptyName" | "nameTooLong" | "invalidTarget" | "targetTooLarge";

export type GoalFormResult = { ok: true; name: string; targetAmount: number } | { ok: false; error: GoalFormError };

/** Goal names may repeat: nothing refers to a goal by name, and two trips in one year are real. */
export function validateGoalForm(nameText: string, targetText: string): GoalFormResult {
  const name = readName(nameText);
  if (!name.ok) return { ok: false, error: name.problem === "empty" ? "emptyName" : "nameTooLong" };
  const target = readRequiredAmount(targetText);
  if (!target.ok) return { ok: false, error: target.problem === "tooLarge" ? "targetTooLarge" : "invalidTarget" };
  return { ok: true, name: name.name, targetAmount: target.amount };
}

export type GoalMoveError = "invalidAmount" | "amountTooLarge" | "exceedsSavings";

/** A deposit may exceed the balance; a withdrawal may not exceed what the goal holds. */
export function validateGoalMove(
  kind: "deposit" | "withdraw",
  amountText: string,
  goal: Pick<Goal, "currentAmount">,
): { ok: true; amount: number } | { ok: false; error: GoalMoveError } {
  const read = readRequiredAmount(amountText);
  if (!read.ok) return { ok: false, error: read.problem === "tooLarge" ? "amountTooLarge" : "invalidAmount" };
  if (kind === "withdraw" && read.amount > toAmount(goal.currentAmount)) return { ok: false, error: "exceedsSavings" };
  return read;
}
