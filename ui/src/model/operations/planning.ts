import type { PlannedExpense, ZembraDocument } from "../document";
import { ID_PREFIXES } from "../document";
import { toAmount } from "../rules/numbers";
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
