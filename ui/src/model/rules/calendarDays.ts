// Calendar arithmetic on date keys for the date ribbon and the forms that use it.

import { dateKey, stepMonth } from "./dates";

export interface CalendarDay {
  year: number;
  /** 0-11 */
  month: number;
  day: number;
}

/** The years a record may carry: anything outside is a typo or a damaged clock, not history. */
export const EARLIEST_YEAR = 1970;
export const LATEST_YEAR = 2100;

/** The parts of a date key as written (no calendar correction); today when it does not give three numbers. */
export function readDateKey(text: string | null | undefined, now: Date): CalendarDay {
  if (typeof text === "string" && text !== "") {
    const parts = text.split("-").map((piece) => parseInt(piece, 10));
    if (parts.length === 3 && parts.every((part) => !Number.isNaN(part))) {
      const [year, month, day] = parts;
      return { year, month: month - 1, day };
    }
  }
  return { year: now.getFullYear(), month: now.getMonth(), day: now.getDate() };
}

export function daysInMonth(year: number, month: number): number {
  return new Date(year, month + 1, 0).getDate();
}

export function toDateKey({ year, month, day }: CalendarDay): string {
  return dateKey(new Date(year, month, day));
}

/** A real calendar date in YYYY-MM-DD form within the years a record may carry. */
export function isSaneDateKey(text: string): boolean {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!match) return false;
  const [year, month, day] = [Number(match[1]), Number(match[2]) - 1, Number(match[3])];
  return year >= EARLIEST_YEAR && year <= LATEST_YEAR && month >= 0 && month <= 11 && day >= 1 && day <= daysInMonth(year, month);
}

/**
 * The same day one month earlier or later, clamped to that month's length (31 March back one
 * month is 28 or 29 February); an unreadable day counts as 1. Steps never leave the sane years.
 */
export function stepDateByMonth(current: string, delta: number, now: Date): string {
  const { year, month, day } = readDateKey(current, now);
  const next = stepMonth({ year, month }, delta);
  if (next.year < EARLIEST_YEAR || next.year > LATEST_YEAR) return current;
  const readableDay = Number.isFinite(day) && day >= 1 ? day : 1;
  return toDateKey({ ...next, day: Math.min(readableDay, daysInMonth(next.year, next.month)) });
}

/** Monday first: 0 = Monday .. 6 = Sunday. */
export function weekdayIndex(year: number, month: number, day: number): number {
  return (new Date(year, month, day).getDay() + 6) % 7;
}
