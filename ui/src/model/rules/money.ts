// Bounds on amounts typed by the user.

/** Above this, cents no longer survive sums of many records in a double; nobody budgets beyond it. */
export const MAX_AMOUNT = 1_000_000_000_000;

export type AmountProblem = "invalid" | "tooLarge";

/** Why a typed amount (NaN when the text did not read as a number) cannot be used; null when it can. */
export function amountProblem(amount: number, { allowZero = false } = {}): AmountProblem | null {
  if (!Number.isFinite(amount) || amount < 0 || (!allowZero && amount === 0)) return "invalid";
  if (amount > MAX_AMOUNT) return "tooLarge";
  return null;
}

/** Names of categories, goals and planned payments: long enough for any real name, short enough for a row. */
export const MAX_NAME_LENGTH = 100;
