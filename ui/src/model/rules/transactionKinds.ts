// What kind of movement a transaction record is, as every list and dialog reads it.

import type { Transaction } from "../document";

type Kind = Pick<Transaction, "type" | "goalId">;

/** Money taken back out of a goal; older documents wrote it as income carrying the goal. */
export function isGoalWithdrawal(transaction: Kind): boolean {
  return transaction.type === "saving_withdrawal" || (transaction.type === "income" && !!transaction.goalId);
}

export function isGoalMovement(transaction: Kind): boolean {
  return transaction.type === "saving" || isGoalWithdrawal(transaction);
}

/**
 * Plain income and expenses only: the editor has no form for goal movements, and saving one
 * through it would drop its goal link (a completion record is an expense carrying its goal).
 */
export function isEditable(transaction: Kind): boolean {
  return !isGoalMovement(transaction) && !transaction.goalId;
}
