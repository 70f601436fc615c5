// Planned payments: their calendar, the groups the planning screen shows, and what paying one does.

import type { PlannedExpense } from "../document";
import { daysInMonth, isSaneDateKey, toDateKey } from "./calendarDays";
import { stepMonth } from "./dates";
import { readName, readRequiredAmount } from "./money";

export type Repeat = NonNullable<PlannedExpense["repeat"]>;
export const REPEATS: readonly Repeat[] = ["monthly", "yearly"];

export function isRepeat(value: unknown): value is Repeat {
  return (REPEATS as readonly unknown[]).includes(value);
}

/**
 * The due date after `key`. The day of month is the payment's own (`repeatDay`, else the day of `key`),
 * cut to the month's last day where the month is shorter, so 31 January → 28 February → 31 March.
 */
export function nextDueDate(key: string, repeat: Repeat, repeatDay?: number): string | null {
  if (!isSaneDateKey(key)) return null;
  const [year, month, day] = key.split("-").map(Number);
  const anchor = repeatDay !== undefined && Number.isInteger(repeatDay) && repeatDay >= 1 && repeatDay <= 31 ? repeatDay : day;
  const next = stepMonth({ year, month: month - 1 }, repeat === "monthly" ? 1 : 12);
  return toDateKey({ ...next, day: Math.min(anchor, daysInMonth(next.year, next.month)) });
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
  if (typeof date !== "string" || !isSaneDateKey(date)) return "later";
  if (date < todayKey) return "overdue";
  if (date === todayKey) return "today";
  return date.slice(0, 7) === todayKey.slice(0, 7) ? "thisMonth" : "later";
}

/** The non-empty groups in screen order, each by date, then title, then id. */
export function groupPlannedPayments(payments: readonly PlannedExpense[], todayKey: string, language: string): PlanGroup[] {
  const collator = new Intl.Collator(language);
  const dateOf = (payment: PlannedExpense) => (typeof payment.date === "string" && isSaneDateKey(payment.date) ? payment.date : "\uffff");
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
  amountText: string;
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
  const title = readName(form.title);
  if (!title.ok) return { ok: false, error: title.problem === "empty" ? "emptyTitle" : "titleTooLong" };
  const amount = readRequiredAmount(form.amountText);
  if (!amount.ok) return { ok: false, error: amount.problem === "tooLarge" ? "amountTooLarge" : "invalidAmount" };
  if (!isSaneDateKey(form.date)) return { ok: false, error: "invalidDate" };
  const categoryId = form.categoryId !== undefined && categoryIds.has(form.categoryId) ? form.categoryId : undefined;
  const repeat = isRepeat(form.repeat) ? form.repeat : undefined;
  return {
    ok: true,
    fields: {
      title: title.name,
      amount: amount.amount,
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
