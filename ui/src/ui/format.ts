// Currencies, money, date keys and amount fields, shared by the store, the sync engine and every view.

export type CurrencyCode = "RUB" | "USD" | "EUR" | "KZT" | "BYN" | "CNY";
export type CurrencySymbol = "₽" | "$" | "€" | "₸" | "Br" | "¥";

export interface Currency {
  id: CurrencyCode;
  symbol: CurrencySymbol;
  code: CurrencyCode;
  nameRu: string;
  nameEn: string;
  /** Material Symbols glyph name. */
  icon: string;
}

/** In the order the currency choosers show them. */
export const CURRENCIES: readonly Currency[] = [
  { id: "RUB", symbol: "₽", code: "RUB", nameRu: "Российский рубль", nameEn: "Russian Ruble", icon: "currency_ruble" },
  { id: "USD", symbol: "$", code: "USD", nameRu: "Доллар США", nameEn: "US Dollar", icon: "attach_money" },
  { id: "EUR", symbol: "€", code: "EUR", nameRu: "Евро", nameEn: "Euro", icon: "euro" },
  { id: "KZT", symbol: "₸", code: "KZT", nameRu: "Казахстанский тенге", nameEn: "Kazakhstani Tenge", icon: "currency_exchange" },
  { id: "BYN", symbol: "Br", code: "BYN", nameRu: "Белорусский рубль", nameEn: "Belarusian Ruble", icon: "payments" },
  { id: "CNY", symbol: "¥", code: "CNY", nameRu: "Китайский юань", nameEn: "Chinese Yuan", icon: "currency_yuan" },
];

// Upper-cased codes and symbols of every currency but the rouble, which is what anything else means.
const CURRENCY_BY_ALIAS: ReadonlyMap<string, Currency> = new Map(
  CURRENCIES.filter((currency) => currency.code !== "RUB").flatMap((currency) => [
    [currency.code, currency],
    [currency.symbol.toUpperCase(), currency],
  ]),
);
const ROUBLE = CURRENCIES[0];

function currencyOf(value: string | null | undefined): Currency {
  if (!value) return ROUBLE;
  return CURRENCY_BY_ALIAS.get(String(value).toUpperCase()) ?? ROUBLE;
}

/** A code or symbol ("usd", "$", "Br", ...) as one of the six codes; anything unknown is the rouble. */
export function normalizeCurrency(value?: string | null): CurrencyCode {
  return currencyOf(value).code;
}

/** The symbol of a code or symbol, or of the default currency when none is given. */
export function currencySymbol(value?: string | null): CurrencySymbol {
  return currencyOf(value || getDefaultCurrency()).symbol;
}

export const DEFAULT_CURRENCY_STORAGE_KEY = "zembra_currency";

let heldDefaultCurrency: CurrencyCode = "RUB";

/** Makes a currency the formatter's default for the whole page and remembers it on this machine. */
export function setDefaultCurrency(value: string | null | undefined): void {
  heldDefaultCurrency = normalizeCurrency(value);
  try {
    localStorage.setItem(DEFAULT_CURRENCY_STORAGE_KEY, heldDefaultCurrency);
  } catch {
    // Storage may be full or disabled; the held code still applies for this run.
  }
}

/** The remembered default currency when Web Storage holds one, else the one held since start. */
export function getDefaultCurrency(): CurrencyCode {
  try {
    const stored = localStorage.getItem(DEFAULT_CURRENCY_STORAGE_KEY);
    if (stored !== null) return normalizeCurrency(stored);
  } catch {
    // Storage unavailable: fall through to the held code.
  }
  return heldDefaultCurrency;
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

function twoDigits(value: number): string {
  return String(value).padStart(2, "0");
}

/** YYYY-MM-DD of a moment in local time. */
export function dateKey(moment: Date = new Date()): string {
  return `${moment.getFullYear()}-${twoDigits(moment.getMonth() + 1)}-${twoDigits(moment.getDate())}`;
}

/** YYYY-MM of a year and a month index 0-11. */
export function monthKey(year: number, monthIndex: number): string {
  return `${year}-${twoDigits(monthIndex + 1)}`;
}

/** HH:MM of a moment in local time, 24-hour. */
export function timeOfDay(moment: Date = new Date()): string {
  return `${twoDigits(moment.getHours())}:${twoDigits(moment.getMinutes())}`;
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
