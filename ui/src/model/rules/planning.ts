// Planned payments: their calendar, the groups the planning screen shows, and what paying one does.

import type { PlannedExpense as StoredPlannedExpense } from "../document";
import { MAX_NAME_LENGTH, amountProblem } from "./money";

export const REPEATS = ["monthly", "yearly"] as const;
export type Repeat = (typeof REPEATS)[number];

export type PlannedExpense = StoredPlannedExpense & { repeat?: Repeat; repeatDay?: number };

export function isRepeat(value: unknown): value is Repeat {
  return (REPEATS as readonly unknown[]).includes(value);
}

interface DayParts {
  year: number;
  /** 1-12 */
  month: number;
  day: number;
}

const DATE_KEY = /^(\d{4})-(\d{2})-(\d{2})$/;
const FIRST_YEAR = 1970;
const LAST_YEAR = 2100;

function daysInMonth(year: number, month: number): number {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

function partsOf(key: string): DayParts | null {
  const match = DATE_KEY.exec(key);
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  return { year, month, day };
}

const pad = (value: number, width = 2) => String(value).padStart(width, "0");
const keyOf = ({ year, month, day }: DayParts) => `${pad(year, 4)}-${pad(month)}-${pad(day)}`;

/** A real calendar day written YYYY-MM-DD within the years anyone plans in. */
export function isPlanDate(key: unknown): key is string {
  const parts = typeof key === "string" ? partsOf(key) : null;
  return parts !== null && parts.year >= FIRST_YEAR && parts.year <= LAST_YEAR;
}

/**
 * The due date after `key`. The day of month is the payment's own (`repeatDay`, else the day of `key`),
 * cut to the month's last day where the month is shorter, so 31 January → 28 February → 31 March.
 */
export function nextDueDate(key: string, repeat: Repeat, repeatDay?: number): string | null {
  const parts = partsOf(key);
  if (!parts) return null;
  const anchor = repeatDay !== undefined && Number.isInteger(repeatDay) && repeatDay >= 1 && repeatDay <= 31 ? repeatDay : parts.day;
  const monthIndex = parts.year * 12 + (parts.month - 1) + (repeat === "monthly" ? 1 : 12);
  const year = Math.floor(monthIndex / 12);
  const month = (monthIndex % 12) + 1;
  return keyOf({ year, month, day: Math.min(anchor, daysInMonth(year, month)) });
}

// ---- The planning screen's groups ---------------------------------------------------------------------

export type PlanGroupId = "overdue" | "today" | "thisMonth" | "later";
export const PLAN_GROUPS: readonly PlanGroupId[] = ["overdue", "today", "thisMonth", "later"];

export interface PlanGroup {
  id: PlanGroupId;
  payments: PlannedExpense[];
}

/** Where a payment sits seen from today; a date that is no calendar day is kept apart at the end. */
export function planGroupOf(date: unknown, todayKey: string): PlanGroupId {
  if (!isPlanDate(date)) return "later";
  if (date < todayKey) return "overdue";
  if (date === todayKey) return "today";
  return date.slice(0, 7) === todayKey.slice(0, 7) ? "thisMonth" : "later";
}

/** The non-empty groups in screen order, each by date, then title, then id. */
export function groupPlannedPayments(payments: readonly PlannedExpense[], todayKey: string, language: string): PlanGroup[] {
  const collator = new Intl.Collator(language);
  const dateOf = (payment: PlannedExpense) => (isPlanDate(payment.date) ? payment.date : "\uffff");
  const sorted = [...payments].sort(
    (a, b) =>
      dateOf(a).localeCompare(dateOf(b)) ||
      collator.compare(String(a.title ?? ""), String(b.title ?? "")) ||
      String(a.id).localeCompare(String(b.id)),
  );
  return PLAN_GROUPS.map((id) => ({ id, payments: sorted.filter((payment) => planGroupOf(payment.date, todayKey) === id) })).filter(
    (group) => group.payments.length > 0,
  );
}

// ---- The editor ---------------------------------------------------------------------------------------

export interface PlanForm {
  title: string;
  /** NaN when the field does not read as a number. */
  amount: number;
  date: string;
  categoryId?: string;
  repeat?: Repeat;
}

export type PlanFormError = "emptyTitle" | "titleTooLong" | "invalidAmount" | "amountTooLarge" | "invalidDate";

export type PlanFields = Pick<PlannedExpense, "title" | "amount" | "date" | "categoryId" | "repeat" | "repeatDay">;

export type PlanFormResult = { ok: true; fields: PlanFields } | { ok: false; error: PlanFormError };

/**
 * A repeating payment remembers the day it was planned on, so a short month does not pull every later
 * date back to the 28th. A category that no longer exists is dropped.
 */
export function validatePlanForm(form: PlanForm, categoryIds: ReadonlySet<string>): PlanFormResult {
  const title = form.title.trim();
  if (title === "") return { ok: false, error: "emptyTitle" };
  if ([...title].length > MAX_NAME_LENGTH) return { ok: false, error: "titleTooLong" };
  const problem = amountProblem(form.amount);
  if (problem === "invalid") return { ok: false, error: "invalidAmount" };
  if (problem === "tooLarge") return { ok: false, error: "amountTooLarge" };
  if (!isPlanDate(form.date)) return { ok: false, error: "invalidDate" };
  const categoryId = form.categoryId !== undefined && categoryIds.has(form.categoryId) ? form.categoryId : undefined;
  const repeat = isRepeat(form.repeat) ? form.repeat : undefined;
  return {
    ok: true,
    fields: {
      title,
      amount: form.amount,
      date: form.date,
      categoryId,
      repeat,
      repeatDay: repeat ? Number(form.date.slice(8, 10)) : undefined,
    },
  };
}

// ---- Paying ------------------------------------------------------------------------------------------

export interface PaidOutcome {
  /** The payment after this one: the next due date of a repeating payment, null for a one-off. */
  next: PlannedExpense | null;
}

/**
 * What paying the payment due on `dueDate` leaves behind. Null when the payment is no longer due on that
 * date (already paid and moved, or removed): a second press of "Paid" then records nothing.
 */
export function paidOutcome(payment: PlannedExpense | undefined, dueDate: string): PaidOutcome | null {
  if (!payment || payment.date !== dueDate) return null;
  if (!isRepeat(payment.repeat)) return { next: null };
  const date = nextDueDate(payment.date, payment.repeat, payment.repeatDay);
  return { next: date === null ? null : { ...payment, date } };
}
