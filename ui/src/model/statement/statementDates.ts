// Dates as statements write them: 05.01.2024, 05/01/24, 01/05/2024, 2024-01-05, with or without a
// time after them. The time is dropped, not converted: the day the bank wrote is the day it happened.

export type DateOrder = "DMY" | "MDY" | "YMD";

export const DATE_ORDERS: readonly DateOrder[] = ["DMY", "MDY", "YMD"];

/** Day, month, year in any order with one kind of separator, then an optional time of day. */
const DATE_PARTS =
  /^(\d{1,4})([./-])\s*(\d{1,2})\2\s*(\d{1,4})(?:(?:\s+|T)\d{1,2}:\d{2}(?::\d{2}(?:[.,]\d+)?)?(?:\s*[AaPp][Mm])?(?:Z|[+-]\d{2}:?\d{2})?)?$/;
/** YYYYMMDD, as some exports and the OFX and QIF forms write it. */
const COMPACT = /^(\d{4})(\d{2})(\d{2})$/;

const pad = (value: number) => String(value).padStart(2, "0");

const DAYS_IN_MONTH = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

const isLeapYear = (year: number) => (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;

function isRealDay(year: number, month: number, day: number): boolean {
  if (month < 1 || month > 12 || day < 1 || year < 1000 || year > 9999) return false;
  return day <= (month === 2 && isLeapYear(year) ? 29 : DAYS_IN_MONTH[month - 1]);
}

/** A real day as its date key YYYY-MM-DD, or null. */
export function dateKey(year: number, month: number, day: number): string | null {
  return isRealDay(year, month, day) ? `${year}-${pad(month)}-${pad(day)}` : null;
}

/** Two-digit years: statements are recent, so 00-69 are this century. */
function fullYear(text: string): number | null {
  if (text.length === 4) return Number(text);
  if (text.length === 2 || text.length === 1) {
    const short = Number(text);
    return short < 70 ? 2000 + short : 1900 + short;
  }
  return null;
}

/** A date's three numbers as written, before an order gives them meaning. */
type DateParts = { compact: boolean; first: string; middle: string; last: string };

function splitDate(raw: string): DateParts | null {
  const text = raw.trim();
  const compact = COMPACT.exec(text);
  if (compact) return { compact: true, first: compact[1], middle: compact[2], last: compact[3] };
  const parts = DATE_PARTS.exec(text);
  return parts ? { compact: false, first: parts[1], middle: parts[3], last: parts[4] } : null;
}

function keyOf({ compact, first, middle, last }: DateParts, order: DateOrder): string | null {
  if (order === "YMD") {
    return first.length === 4 && last.length <= 2 ? dateKey(Number(first), Number(middle), Number(last)) : null;
  }
  if (compact || first.length > 2) return null;
  const year = fullYear(last);
  if (year === null) return null;
  return order === "DMY" ? dateKey(year, Number(middle), Number(first)) : dateKey(year, Number(first), Number(middle));
}

/** The date key a text names when read in `order`, or null when it is no real day in that order. */
export function parseStatementDate(raw: string, order: DateOrder): string | null {
  const parts = splitDate(raw);
  return parts && keyOf(parts, order);
}

/**
 * The orders that read the most of a column's dates as real days, so one
 * mistyped date does not hide the column's order. When both DMY and MDY fit (no day above 12), the
 * reader cannot know and the user is asked.
 */
export function fittingDateOrders(values: Iterable<string>): DateOrder[] {
  const readable = new Map<DateOrder, number>(DATE_ORDERS.map((order) => [order, 0]));
  for (const value of values) {
    const parts = splitDate(value);
    if (parts) for (const order of DATE_ORDERS) if (keyOf(parts, order) !== null) readable.set(order, readable.get(order)! + 1);
  }
  const most = Math.max(...readable.values());
  return most === 0 ? [] : DATE_ORDERS.filter((order) => readable.get(order) === most);
}

/**
 * The order to read with before the user has chosen: the only one that fits, else the one the
 * separator usually means (dots: day first; slashes: month first; dashes with the year first: ISO).
 */
export function preferredDateOrder(fitting: readonly DateOrder[], sample: string): DateOrder | null {
  if (fitting.length <= 1) return fitting[0] ?? null;
  const separator = /[./-]/.exec(sample)?.[0];
  const usual: DateOrder = separator === "/" ? "MDY" : "DMY";
  return fitting.includes(usual) ? usual : fitting[0];
}
