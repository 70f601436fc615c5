// Amount fields: what typing leaves in the field, and the number the text stands for.

/** Above this the cents of a double are no longer exact, and nobody records such a sum by hand. */
export const MAX_AMOUNT = 999_999_999_999.99;

/**
 * Cleans what the user types: digits and the first "." or "," with at most two digits after it.
 * "1 234,567" becomes "1234,56" and "1.2.3" becomes "1.23".
 */
export function cleanAmountText(text: string): string {
  const cleaned = text.replace(/[^\d.,]/g, "");
  const separatorAt = cleaned.search(/[.,]/);
  if (separatorAt === -1) return cleaned;
  const fraction = cleaned
    .slice(separatorAt + 1)
    .replace(/[.,]/g, "")
    .slice(0, 2);
  return cleaned.slice(0, separatorAt + 1) + fraction;
}

const DECIMAL_NUMBER = /^(\d+\.?(\d*)|\.(\d+))$/;

export type AmountReading = { ok: true; amount: number } | { ok: false; problem: "notPositive" | "tooManyDecimals" | "tooLarge" };

/**
 * The amount a field's text stands for: white space removed, the first "," read as the decimal
 * mark. Only plain decimals count, so exponents, signs and words never become a number, and the
 * result is always finite, above zero, in cents and at most MAX_AMOUNT.
 */
export function readAmount(text: string): AmountReading {
  const match = DECIMAL_NUMBER.exec(text.replace(/\s/g, "").replace(",", "."));
  if (!match) return { ok: false, problem: "notPositive" };
  const amount = Number(match[0]);
  if (!(amount > 0)) return { ok: false, problem: "notPositive" };
  if ((match[2] ?? match[3] ?? "").length > 2) return { ok: false, problem: "tooManyDecimals" };
  if (amount > MAX_AMOUNT) return { ok: false, problem: "tooLarge" };
  return { ok: true, amount };
}

/** An amount as the field shows it for editing: 1500, 12.5. */
export function amountFieldText(amount: unknown): string {
  const number = Number(amount);
  return Number.isFinite(number) && number > 0 ? String(number) : "";
}
