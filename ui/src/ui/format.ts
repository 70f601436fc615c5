// Money and amount fields as the views show and read them.

import { readStored, writeStored } from "../model/rules/storage";
import { CURRENCIES, normalizeCurrency, symbolOfCurrency, type CurrencyCode } from "../model/rules/currency";

export { CURRENCIES, normalizeCurrency, type CurrencyCode };

/** The symbol of a code or symbol, or of the default currency when none is given. */
export function currencySymbol(value?: string | null): string {
  return symbolOfCurrency(value || getDefaultCurrency());
}

export const DEFAULT_CURRENCY_STORAGE_KEY = "zembra_currency";

let heldDefaultCurrency: CurrencyCode = "RUB";

/** Makes a currency the formatter's default for the whole page and remembers it on this machine. */
export function setDefaultCurrency(value: string | null | undefined): void {
  heldDefaultCurrency = normalizeCurrency(value);
  // When the storage refuses, the held code still applies for this run.
  writeStored(localStorage, DEFAULT_CURRENCY_STORAGE_KEY, heldDefaultCurrency);
}

/** The remembered default currency when Web Storage holds one, else the one held since start. */
export function getDefaultCurrency(): CurrencyCode {
  const stored = readStored(localStorage, DEFAULT_CURRENCY_STORAGE_KEY);
  return stored !== null ? normalizeCurrency(stored) : heldDefaultCurrency;
}

const FRACTION_THRESHOLD = 0.0001;
const wholeNumberFormat = new Intl.NumberFormat("ru-RU", { minimumFractionDigits: 0, maximumFractionDigits: 2 });
const fractionNumberFormat = new Intl.NumberFormat("ru-RU", { minimumFractionDigits: 2, maximumFractionDigits: 2 });

/**
 * "1 500 ₽", "12,50 ₽", "1 234 567,89 ₽" (groups separated by no-break spaces). Fractions below
 * 0.0001 are not shown; anything that is not a number shows as 0.
 */
export function formatMoney(value: unknown, currency?: string | null): string {
  const amount = typeof value === "number" && !Number.isNaN(value) ? value : 0;
  const format = Math.abs(amount % 1) > FRACTION_THRESHOLD ? fractionNumberFormat : wholeNumberFormat;
  return `${format.format(amount)} ${currencySymbol(currency)}`;
}

export interface CalendarDay {
  year: number;
  /** 0-11 */
  month: number;
  day: number;
}

/** The parts of a date key, taken as written (no calendar correction); anything else is today. */
export function parseDateKey(text: string | null | undefined, now: Date = new Date()): CalendarDay {
  if (typeof text === "string" && text !== "") {
    const parts = text.split("-").map((piece) => parseInt(piece, 10));
    if (parts.length === 3 && parts.every((part) => !Number.isNaN(part))) {
      const [year, month, day] = parts;
      return { year, month: month - 1, day };
    }
  }
  return { year: now.getFullYear(), month: now.getMonth(), day: now.getDate() };
}

/** Cleans what the user types into an amount field: digits and one separator with at most two digits after it. */
export function filterAmountInput(text: string): string {
  const cleaned = text.replace(/[^\d.,]/g, "");
  const separatorAt = cleaned.search(/[.,]/);
  if (separatorAt === -1) return cleaned;
  const fraction = cleaned.slice(separatorAt + 1).replace(/[.,]/g, "").slice(0, 2);
  return cleaned.slice(0, separatorAt + 1) + fraction;
}

const DECIMAL_NUMBER = /^-?(\d+\.?\d*|\.\d+)$/;

/** The number in an amount field's text (comma or point as separator), or NaN. */
export function parseAmount(text: string): number {
  const normalized = text.replace(/\s/g, "").replace(",", ".");
  return DECIMAL_NUMBER.test(normalized) ? Number(normalized) : Number.NaN;
}

/** An amount a field accepts: a number greater than zero. */
export function isValidAmount(amount: number): boolean {
  return Number.isFinite(amount) && amount > 0;
}
