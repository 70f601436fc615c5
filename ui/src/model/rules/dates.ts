// Date and month keys as the document stores them, in local time.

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

export interface YearMonth {
  year: number;
  /** 0 = January. */
  month: number;
}

/** Moves a month by whole months, crossing year boundaries. */
export function stepMonth({ year, month }: YearMonth, delta: number): YearMonth {
  const index = year * 12 + month + delta;
  return { year: Math.floor(index / 12), month: ((index % 12) + 12) % 12 };
}

export function yearMonthOf(date: Date): YearMonth {
  return { year: date.getFullYear(), month: date.getMonth() };
}
