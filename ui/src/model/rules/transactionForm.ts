// The add and edit transaction form: start values, what the choice list offers, the checks on
// submit in the order the user sees them, and the record the form turns into.

import type { Category, Goal, Transaction, TransactionType } from "../document";
import { amountFieldText, readAmount } from "./amountText";
import { isSaneDateKey } from "./calendarDays";
import { dateKey } from "./dates";
import { isGoalActive } from "./goals";
import { toAmount } from "./numbers";

/** The three type buttons; an edited withdrawal keeps its own type with none of them active. */
export type FormType = "expense" | "income" | "saving";
export const FORM_TYPES: readonly FormType[] = ["expense", "income", "saving"];

export type FormMode = "add" | "edit";

export interface TransactionFormState {
  type: TransactionType;
  amountText: string;
  /** Empty = none chosen. */
  categoryId: string;
  goalId: string;
  /** Date key YYYY-MM-DD. */
  date: string;
  /** The record's description, as typed. */
  note: string;
}

/** Longest note the form writes, in UTF-16 units as the text field counts them. */
export const NOTE_MAX_LENGTH = 500;

export function startForm(now: Date, record?: Transaction, initialDate?: string): TransactionFormState {
  if (!record) {
    return { type: "expense", amountText: "", categoryId: "", goalId: "", date: initialDate || dateKey(now), note: "" };
  }
  return {
    type: record.type,
    amountText: amountFieldText(record.amount),
    categoryId: record.categoryId ?? "",
    goalId: record.goalId ?? "",
    date: record.date || dateKey(now),
    note: typeof record.description === "string" ? record.description : "",
  };
}

/** Choosing a type starts the choice over. */
export function withType(form: TransactionFormState, type: FormType): TransactionFormState {
  return { ...form, type, categoryId: "", goalId: "" };
}

/**
 * The categories the choice list offers. Adding treats every non-income type as expense; editing
 * offers only categories of exactly the record's type, so a withdrawal is offered none.
 */
export function offeredCategories(categories: readonly Category[], type: TransactionType, mode: FormMode): Category[] {
  const wanted = mode === "add" ? (type === "income" ? "income" : "expense") : type;
  return categories.filter((category) => category.type === wanted);
}

/**
 * The goals a deposit may go to: the active ones. A completed goal takes no more money; an edited deposit
 * still shows the goal it names, so opening it loses nothing.
 */
export function offeredGoals(goals: readonly Goal[], chosenGoalId: string | undefined): Goal[] {
  return goals.filter((goal) => isGoalActive(goal) || goal.id === chosenGoalId);
}

/** Sum of amounts per category id over the given records (the shown month's). */
export function categoryTotals(records: readonly Transaction[]): Map<string, number> {
  const totals = new Map<string, number>();
  for (const record of records) {
    if (!record.categoryId) continue;
    totals.set(record.categoryId, (totals.get(record.categoryId) ?? 0) + toAmount(record.amount));
  }
  return totals;
}

export type FormError =
  | "notify.enterPositiveAmount"
  | "notify.amountTooManyDecimals"
  | "notify.amountTooLarge"
  | "notify.dateOutOfRange"
  | "notify.noteTooLong"
  | "notify.selectGoal"
  | "notify.selectCategory";

export interface FormContext {
  goals: readonly Goal[];
  /** The edited record's description: a longer one written elsewhere may be kept as it is. */
  storedNote?: string;
  /** How many categories the choice list offers for the form's type. */
  offeredCategoryCount: number;
}

export type FormCheck = { ok: true; amount: number; date: string; note: string } | { ok: false; error: FormError };

const AMOUNT_ERRORS = {
  notPositive: "notify.enterPositiveAmount",
  tooManyDecimals: "notify.amountTooManyDecimals",
  tooLarge: "notify.amountTooLarge",
} as const;

/**
 * The first failing check in the order the user meets them. A record without a category is
 * accepted when no category of its type exists, and a deposit without a goal when no goal exists.
 */
export function checkForm(form: TransactionFormState, context: FormContext, now: Date): FormCheck {
  const reading = readAmount(form.amountText);
  if (!reading.ok) return { ok: false, error: AMOUNT_ERRORS[reading.problem] };
  const date = form.date || dateKey(now);
  if (!isSaneDateKey(date)) return { ok: false, error: "notify.dateOutOfRange" };
  const note = form.note.trim();
  if (note.length > NOTE_MAX_LENGTH && note !== context.storedNote?.trim()) return { ok: false, error: "notify.noteTooLong" };
  if (form.type === "saving") {
    if (!form.goalId && context.goals.length > 0) return { ok: false, error: "notify.selectGoal" };
  } else if (!form.categoryId && context.offeredCategoryCount > 0) {
    return { ok: false, error: "notify.selectCategory" };
  }
  return { ok: true, amount: reading.amount, date, note };
}

/** The links a checked form gives: a deposit names its goal, anything else its category. */
function links(form: TransactionFormState): Pick<Transaction, "categoryId" | "goalId"> {
  if (form.type === "saving") return { categoryId: undefined, goalId: form.goalId || undefined };
  return { categoryId: form.categoryId || undefined, goalId: undefined };
}

export type NewTransactionFields = Omit<Transaction, "id" | "createdAt">;

type CheckedFields = { amount: number; date: string; note: string };

export function newTransactionFromForm(form: TransactionFormState, checked: CheckedFields): NewTransactionFields {
  return { type: form.type, amount: checked.amount, ...links(form), date: checked.date, description: checked.note };
}

/** The stored record overlaid with the form; absent links are removed rather than written as undefined. */
export function editedTransaction(record: Transaction, form: TransactionFormState, checked: CheckedFields): Transaction {
  const edited: Transaction = { ...record, type: form.type, amount: checked.amount, date: checked.date, description: checked.note };
  const { categoryId, goalId } = links(form);
  if (categoryId === undefined) delete edited.categoryId;
  else edited.categoryId = categoryId;
  if (goalId === undefined) delete edited.goalId;
  else edited.goalId = goalId;
  return edited;
}
