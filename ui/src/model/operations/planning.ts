import type { PlannedExpense, Transaction, ZembraDocument } from "../document";
import { ID_PREFIXES } from "../document";
import { toAmount } from "../rules/numbers";
import { paidOutcome } from "../rules/planning";
import { CORAL, withJournal, definedFields, findById, replaceById, type JournalFields, type Moment } from "./journal";

export type NewPlannedExpense = Omit<PlannedExpense, "id" | "createdAt">;
export type PlannedExpenseChanges = Partial<Omit<PlannedExpense, "id">>;

// ---- Planned payments ---------------------------------------------------------------------------------

function plannedName(document: ZembraDocument, planned: PlannedExpense | undefined): string {
  return findById(document.categories, planned?.categoryId)?.name || planned?.title || "Планирование";
}

export function addPlannedExpense(document: ZembraDocument, fields: NewPlannedExpense, moment: Moment): ZembraDocument {
  const record = {
    id: moment.makeId(ID_PREFIXES.plannedExpense),
    ...definedFields(fields),
    createdAt: moment.timestamp,
  } as PlannedExpense;
  const category = findById(document.categories, record.categoryId);
  return withJournal(document, { plannedExpenses: [...(document.plannedExpenses ?? []), record] }, moment, {
    action: "planned_create",
    title: "Планирование",
    description: plannedName(document, record),
    entityType: "planning",
    entityId: record.id,
    amount: -toAmount(record.amount),
    icon: category?.icon || "event_repeat",
    iconColor: category?.color || CORAL,
  });
}

export interface PlannedExpenseUpdate {
  id: string;
  changes: PlannedExpenseChanges;
}

/** The journal entry of a change to one planned payment: the payment's name and amount as it now stands. */
function withPlanningJournal(
  document: ZembraDocument,
  changes: Partial<ZembraDocument>,
  moment: Moment,
  payment: PlannedExpense | undefined,
  id: string,
  look: Pick<JournalFields, "action" | "title" | "icon" | "iconColor">,
): ZembraDocument {
  return withJournal(document, changes, moment, {
    ...look,
    description: `Планирование: ${plannedName(document, payment)}`,
    entityType: "planning",
    entityId: id,
    amount: payment ? -toAmount(payment.amount) : undefined,
  });
}

export function updatePlannedExpense(document: ZembraDocument, { id, changes }: PlannedExpenseUpdate, moment: Moment): ZembraDocument {
  const planned = document.plannedExpenses ?? [];
  const previous = findById(planned, id);
  // The id stays the record's own whatever the changes carry.
  const updated = previous ? ({ ...previous, ...changes, id } as PlannedExpense) : undefined;
  const plannedChanges = updated ? { plannedExpenses: replaceById(planned, id, () => updated) } : {};
  return withPlanningJournal(document, plannedChanges, moment, updated, id, {
    action: "planned_update",
    title: "Изменение операции",
    icon: "edit",
    iconColor: "var(--accent-primary)",
  });
}

export function deletePlannedExpense(document: ZembraDocument, id: string, moment: Moment): ZembraDocument {
  const planned = document.plannedExpenses ?? [];
  const removed = findById(planned, id);
  const plannedChanges = removed ? { plannedExpenses: planned.filter((record) => record !== removed) } : {};
  return withPlanningJournal(document, plannedChanges, moment, removed, id, {
    action: "planned_delete",
    title: "Удалена операция",
    icon: "delete",
    iconColor: CORAL,
  });
}

export interface PlannedPaymentPaid {
  id: string;
  /** The due date the user saw: a payment is paid once per due date. */
  dueDate: string;
}

/**
 * Records the planned payment as an expense dated today and moves a repeating payment to its next due
 * date, or removes a one-off payment; one journal entry covers both. Null when the payment is no longer
 * due on `dueDate` (already paid, or gone), so a second press records nothing.
 */
export function payPlannedExpense(document: ZembraDocument, { id, dueDate }: PlannedPaymentPaid, moment: Moment): ZembraDocument | null {
  const planned = document.plannedExpenses ?? [];
  const payment = findById(planned, id);
  const outcome = paidOutcome(payment, dueDate);
  if (!payment || !outcome) return null;
  const amount = toAmount(payment.amount);
  const category = findById(document.categories, payment.categoryId);
  const expense = {
    id: moment.makeId(ID_PREFIXES.transaction),
    type: "expense",
    amount,
    ...(category && { categoryId: category.id }),
    date: moment.dateKey,
    description: payment.title,
    createdAt: moment.timestamp,
  } as Transaction;
  const { next } = outcome;
  const plannedExpenses = next ? replaceById(planned, id, () => next) : planned.filter((record) => record !== payment);
  return withPlanningJournal(document, { transactions: [expense, ...document.transactions], plannedExpenses }, moment, payment, id, {
    action: "planned_paid",
    title: "Оплата по плану",
    icon: category?.icon || "event_available",
    iconColor: category?.color || CORAL,
  });
}
