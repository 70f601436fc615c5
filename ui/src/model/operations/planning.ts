import type { PlannedExpense, ZembraDocument } from "../document";
import { ID_PREFIXES } from "../document";
import { toAmount } from "../rules/numbers";
import { CORAL, withJournal, definedFields, findById, replaceById, type Moment } from "./journal";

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

export function updatePlannedExpense(document: ZembraDocument, { id, changes }: PlannedExpenseUpdate, moment: Moment): ZembraDocument {
  const planned = document.plannedExpenses ?? [];
  const previous = findById(planned, id);
  // The id stays the record's own whatever the changes carry.
  const updated = previous ? ({ ...previous, ...changes, id } as PlannedExpense) : undefined;
  const plannedChanges = updated ? { plannedExpenses: replaceById(planned, id, () => updated) } : {};
  return withJournal(document, plannedChanges, moment, {
    action: "planned_update",
    title: "Изменение операции",
    description: `Планирование: ${plannedName(document, updated)}`,
    entityType: "planning",
    entityId: id,
    amount: updated ? -toAmount(updated.amount) : undefined,
    icon: "edit",
    iconColor: "var(--accent-primary)",
  });
}

export function deletePlannedExpense(document: ZembraDocument, id: string, moment: Moment): ZembraDocument {
  const planned = document.plannedExpenses ?? [];
  const removed = findById(planned, id);
  const plannedChanges = removed ? { plannedExpenses: planned.filter((record) => record !== removed) } : {};
  return withJournal(document, plannedChanges, moment, {
    action: "planned_delete",
    title: "Удалена операция",
    description: `Планирование: ${plannedName(document, removed)}`,
    entityType: "planning",
    entityId: id,
    amount: removed ? -toAmount(removed.amount) : undefined,
    icon: "delete",
    iconColor: CORAL,
  });
}
