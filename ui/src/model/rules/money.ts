// Names and amounts typed into the editors of categories, goals and planned payments.

import { readAmount } from "./amountText";

/** Long enough for any real name, short enough for a row. */
export const MAX_NAME_LENGTH = 100;

export type NameProblem = "empty" | "tooLong";

/** The trimmed name, or why it cannot be used. */
export function readName(text: string): { ok: true; name: string } | { ok: false; problem: NameProblem } {
  const name = text.trim();
  if (name === "") return { ok: false, problem: "empty" };
  if ([...name].length > MAX_NAME_LENGTH) return { ok: false, problem: "tooLong" };
  return { ok: true, name };
}

export type AmountProblem = "invalid" | "tooLarge";

/** A required amount above zero. */
export function readRequiredAmount(text: string): { ok: true; amount: number } | { ok: false; problem: AmountProblem } {
  const reading = readAmount(text);
  if (reading.ok) return reading;
  return { ok: false, problem: reading.problem === "tooLarge" ? "tooLarge" : "invalid" };
}

const ZERO = /^0*\.?0*$/;

/**
 * An optional amount where 0 means none: null for a blank field or a zero, else the amount. A lone
 * separator is no number and is refused.
 */
export function readOptionalAmount(text: string): { ok: true; amount: number | null } | { ok: false; problem: AmountProblem } {
  const compact = text.replace(/\s/g, "").replace(",", ".");
  if (compact === "" || (ZERO.test(compact) && /\d/.test(compact))) return { ok: true, amount: null };
  return readRequiredAmount(text);
}
