// Changes to the data document as pure functions: (document, input, moment) → new document.
// Each data operation returns a new document with its journal entry at the head of
// `activities`, or null when it has nothing to do. Unchanged records keep their identity,
// so the serializer can reuse their text.

import type {
  Activity,
  Category,
  Goal,
  PlannedExpense,
  Settings,
  Transaction,
  TransactionType,
  ZembraDocument,
} from "../document";
import { ID_PREFIXES } from "../document";
import { isGoalActive, toAmount } from "../figures/figures";
import type { NewCategory, NewGoal, NewPlannedExpense, NewTransaction, PlannedExpenseChanges } from "../../store/types";

/** The instant an operation happens, in every form the records need. */
export interface Moment {
  /** ISO 8601 UTC with milliseconds. */
  timestamp: string;
  /** Milliseconds since the epoch. */
  epochMs: number;
  /** Local date key YYYY-MM-DD. */
  dateKey: string;
  /** Local HH:MM. */
  time: string;
  makeId(prefix: string): string;
}

type JournalFields = Omit<Activity, "id" | "timestamp" | "date" | "time">;

const DESCRIPTION_SEPARATOR = " \u2022 ";
const quoted = (name: string) => `\u00AB${name}\u00BB`;

const GOAL_ICON = "savings";
const GOAL_COLOR = "var(--accent-cyan)";
const CORAL = "var(--accent-coral)";

const OPTIONAL_JOURNAL_FIELDS = ["entityId", "amount", "icon", "iconColor"] as const;

/** A journal entry with its keys in one fixed order; absent optionals are left out, never written as null. */
function journalEntry(moment: Moment, fields: JournalFields): Activity {
  const entry: Record<string, unknown> = {
    id: moment.makeId(ID_PREFIXES.activity),
    action: fields.action,
    title: fields.title,
    description: fields.description,
    entityType: fields.entityType,
  };
  for (const field of OPTIONAL_JOURNAL_FIELDS) if (fields[field] !== undefined) entry[field] = fields[field];
  entry.timestamp = moment.timestamp;
  entry.date = moment.dateKey;
  entry.time = moment.time;
  return entry as unknown as Activity;
}

function withJournal(
  document: ZembraDocument,
  changes: Partial<ZembraDocument>,
  moment: Moment,
  fields: JournalFields,
): ZembraDocument {
  return { ...document, ...changes, activities: [journalEntry(moment, fields), ...document.activities] };
}

/** The caller's fields without keys set to undefined: an absent optional stays absent in the record. */
function definedFields<T extends object>(fields: T): T {
  return Object.fromEntries(Object.entries(fields).filter(([, value]) => value !== undefined)) as T;
}

const findById = <T extends { id: string }>(records: readonly T[], id: string | undefined) =>
  id === undefined ? undefined : records.find((record) => record.id === id);

function replaceById<T extends { id: string }>(records: T[], id: string, replace: (record: T) => T): T[] {
  const index = records.findIndex((record) => record.id === id);
  if (index < 0) return records;
  const copy = records.slice();
  copy[index] = replace(records[index]);
  return copy;
}

/** Moves a goal's saved amount; it never goes below 0. */
function moveGoalAmount(goals: Goal[], goalId: string | undefined, delta: number): Goal[] {
  if (goalId === undefined || delta === 0) return goals;
  return replaceById(goals, goalId, (goal) => ({
    ...goal,
    currentAmount: Math.max(0, toAmount(goal.currentAmount) + delta),
  }));
}

/** How much a transaction moved its goal when it was made. */
function goalMovement(transaction: Pick<Transaction, "type" | "amount" | "goalId">): number {
  if (!transaction.goalId) return 0;
  if (transaction.type === "saving") return toAmount(transaction.amount);
  if (transaction.type === "saving_withdrawal") return -toAmount(transaction.amount);
  return 0;
}

const isCompletionOf = (goalId: string) => (transaction: Transaction) =>
  transaction.type === "expense" && transaction.goalId === goalId;

function goalJournalLook(goal: Goal | undefined) {
  return { icon: goal?.icon || GOAL_ICON, iconColor: goal?.color || GOAL_COLOR };
}

function signedForKind(type: TransactionType | undefined, amount: unknown): number {
  return type === "income" ? toAmount(amount) : -toAmount(amount);
}

/** "Доход: Кафе" and the like: the kind of an edited or deleted transaction and what it names. */
function transactionSummary(document: ZembraDocument, transaction: Transaction | undefined): string {
  const kind = transaction?.type === "income" ? "Доход" : transaction?.type === "expense" ? "Расход" : "Цель";
  const name =
    findById(document.categories, transaction?.categoryId)?.name ||
    findById(document.goals, transaction?.goalId)?.name ||
    transaction?.description ||
    "Операция";
  return `${kind}: ${name}`;
}

// ---- Transactions -------------------------------------------------------------------------------------

export function addTransaction(document: ZembraDocument, fields: NewTransaction, moment: Moment): ZembraDocument {
  const record: Transaction = {
    id: moment.makeId(ID_PREFIXES.transaction),
    ...definedFields(fields),
    createdAt: moment.timestamp,
  } as Transaction;
  const goals = moveGoalAmount(document.goals, record.goalId, goalMovement(record));
  const changes = { transactions: [record, ...document.transactions], goals };
  const amount = toAmount(record.amount);

  if (record.goalId && (record.type === "saving" || record.type === "saving_withdrawal")) {
    const goal = findById(document.goals, record.goalId);
    const deposit = record.type === "saving";
    const title = deposit ? "Пополнение цели" : "Вывод из цели";
    return withJournal(document, changes, moment, {
      action: deposit ? "goal_deposit" : "goal_withdraw",
      title,
      description: goal ? `Цель ${quoted(goal.name)}` : record.description || title,
      entityType: "goal",
      entityId: record.goalId,
      amount: deposit ? -amount : amount,
      ...goalJournalLook(goal),
    });
  }

  const income = record.type === "income";
  const title = income ? "Доход" : "Расход";
  const category = findById(document.categories, record.categoryId);
  const description = category
    ? record.description
      ? `${category.name}${DESCRIPTION_SEPARATOR}${record.description}`
      : category.name
    : record.description || title;
  return withJournal(document, changes, moment, {
    action: "transaction_create",
    title,
    description,
    entityType: "transaction",
    entityId: record.id,
    amount: income ? amount : -amount,
    icon: category?.icon || (income ? "payments" : "shopping_bag"),
    iconColor: category?.color || (income ? "var(--accent-green)" : CORAL),
  });
}

export function updateTransaction(document: ZembraDocument, record: Transaction, moment: Moment): ZembraDocument {
  const previous = findById(document.transactions, record.id);
  const updated: Transaction = { ...record, createdAt: record.createdAt || previous?.createdAt || moment.timestamp };
  let goals = document.goals;
  if (previous && (previous.type === "saving" || previous.type === "saving_withdrawal")) {
    // Only the amount of the goal the old version named moves; a change of type or goal moves nothing else.
    const sign = previous.type === "saving" ? 1 : -1;
    goals = moveGoalAmount(goals, previous.goalId, sign * (toAmount(record.amount) - toAmount(previous.amount)));
  }
  const transactions = replaceById(document.transactions, record.id, () => updated);
  return withJournal(document, { transactions, goals }, moment, {
    action: "transaction_update",
    title: "Изменение операции",
    description: transactionSummary(document, updated),
    entityType: "transaction",
    entityId: record.id,
    amount: signedForKind(updated.type, updated.amount),
    icon: "edit",
    iconColor: "var(--accent-primary)",
  });
}

export function deleteTransaction(document: ZembraDocument, id: string, moment: Moment): ZembraDocument {
  const removed = findById(document.transactions, id);
  const transactions = removed ? document.transactions.filter((transaction) => transaction !== removed) : document.transactions;
  const goals = removed ? moveGoalAmount(document.goals, removed.goalId, -goalMovement(removed)) : document.goals;
  return withJournal(document, { transactions, goals }, moment, {
    action: "transaction_delete",
    title: "Удаление операции",
    description: transactionSummary(document, removed),
    entityType: "transaction",
    entityId: id,
    amount: removed ? signedForKind(removed.type, removed.amount) : undefined,
    icon: "delete",
    iconColor: CORAL,
  });
}

// ---- Categories ---------------------------------------------------------------------------------------

function categoryDescription(category: Pick<Category, "name" | "type">): string {
  return `${quoted(category.name)} (${category.type === "income" ? "Доход" : "Расход"})`;
}

function categoryLook(category: Pick<Category, "icon" | "color">) {
  return { icon: category.icon || "category", iconColor: category.color || CORAL };
}

export function addCategory(document: ZembraDocument, fields: NewCategory, moment: Moment): ZembraDocument {
  const record = { id: moment.makeId(ID_PREFIXES.category), ...definedFields(fields), updatedAt: moment.epochMs } as Category;
  return withJournal(document, { categories: [...document.categories, record] }, moment, {
    action: "category_create",
    title: "Создана категория",
    description: categoryDescription(record),
    entityType: "category",
    entityId: record.id,
    ...categoryLook(record),
  });
}

export function updateCategory(document: ZembraDocument, record: Category, moment: Moment): ZembraDocument {
  const updated: Category = { ...record, updatedAt: moment.epochMs };
  return withJournal(document, { categories: replaceById(document.categories, record.id, () => updated) }, moment, {
    action: "category_update",
    title: "Изменена категория",
    description: categoryDescription(updated),
    entityType: "category",
    entityId: record.id,
    ...categoryLook(updated),
  });
}

export function deleteCategory(document: ZembraDocument, id: string, moment: Moment): ZembraDocument {
  const category = findById(document.categories, id);
  const transactions = document.transactions.some((transaction) => transaction.categoryId === id)
    ? document.transactions.map((transaction) => {
        if (transaction.categoryId !== id) return transaction;
        const { categoryId: _removed, ...uncategorized } = transaction;
        return uncategorized;
      })
    : document.transactions;
  return withJournal(document, { categories: document.categories.filter((record) => record.id !== id), transactions }, moment, {
    action: "category_delete",
    title: "Удалена категория",
    description: quoted(category?.name ?? "Категория"),
    entityType: "category",
    entityId: id,
    icon: "delete",
    iconColor: CORAL,
  });
}

// ---- Goals --------------------------------------------------------------------------------------------

export function addGoal(document: ZembraDocument, fields: NewGoal, moment: Moment): ZembraDocument {
  const record = {
    id: moment.makeId(ID_PREFIXES.goal),
    ...definedFields(fields),
    currentAmount: 0,
    createdAt: moment.timestamp,
  } as Goal;
  return withJournal(document, { goals: [...document.goals, record] }, moment, {
    action: "goal_create",
    title: "Создана цель",
    description: quoted(record.name),
    entityType: "goal",
    entityId: record.id,
    ...goalJournalLook(record),
  });
}

export function updateGoal(document: ZembraDocument, record: Goal, moment: Moment): ZembraDocument {
  return withJournal(document, { goals: replaceById(document.goals, record.id, () => record) }, moment, {
    action: "goal_update",
    title: "Изменена цель",
    description: quoted(record.name),
    entityType: "goal",
    entityId: record.id,
    ...goalJournalLook(record),
  });
}

function withoutCompletions(transactions: Transaction[], goalId: string): Transaction[] {
  const isCompletion = isCompletionOf(goalId);
  return transactions.some(isCompletion) ? transactions.filter((transaction) => !isCompletion(transaction)) : transactions;
}

export function deleteGoal(document: ZembraDocument, id: string, moment: Moment): ZembraDocument {
  const goal = findById(document.goals, id);
  const changes = {
    goals: document.goals.filter((record) => record.id !== id),
    transactions: withoutCompletions(document.transactions, id),
  };
  return withJournal(document, changes, moment, {
    action: "goal_delete",
    title: "Удалена цель",
    description: quoted(goal?.name ?? "Цель"),
    entityType: "goal",
    entityId: id,
    icon: "delete",
    iconColor: CORAL,
  });
}

export function completeGoal(document: ZembraDocument, id: string, moment: Moment): ZembraDocument | null {
  const goal = findById(document.goals, id);
  if (!goal || !isGoalActive(goal)) return null;
  const saved = toAmount(goal.currentAmount);
  const amount = saved > 0 ? saved : toAmount(goal.targetAmount);
  const completion: Transaction = {
    id: moment.makeId(ID_PREFIXES.goalCompletion),
    type: "expense",
    amount,
    goalId: id,
    date: moment.dateKey,
    description: goal.name,
    createdAt: moment.timestamp,
  };
  const changes = {
    transactions: [completion, ...document.transactions],
    goals: replaceById(document.goals, id, (record) => ({ ...record, completedAt: moment.timestamp })),
  };
  return withJournal(document, changes, moment, {
    action: "goal_complete",
    title: "Цель выполнена",
    description: quoted(goal.name),
    entityType: "goal",
    entityId: id,
    amount: -amount,
    icon: "task_alt",
    iconColor: "var(--accent-green)",
  });
}

export function restoreGoal(document: ZembraDocument, id: string, moment: Moment): ZembraDocument {
  const goal = findById(document.goals, id);
  const changes = {
    goals: replaceById(document.goals, id, (record) => ({ ...record, completedAt: null })),
    transactions: withoutCompletions(document.transactions, id),
  };
  return withJournal(document, changes, moment, {
    action: "goal_restore",
    title: "Цель возвращена",
    description: `${quoted(goal?.name ?? "Цель")} возвращена в текущие`,
    entityType: "goal",
    entityId: id,
    icon: "replay",
    iconColor: GOAL_COLOR,
  });
}

export interface GoalMovementInput {
  goalId: string;
  amount: number;
  description?: string;
}

export function depositToGoal(document: ZembraDocument, input: GoalMovementInput, moment: Moment): ZembraDocument | null {
  const goal = findById(document.goals, input.goalId);
  if (!goal) return null;
  return moveMoneyOfGoal(document, goal, "saving", toAmount(input.amount), input.description, moment);
}

export function withdrawFromGoal(document: ZembraDocument, input: GoalMovementInput, moment: Moment): ZembraDocument | null {
  const goal = findById(document.goals, input.goalId);
  if (!goal) return null;
  const taken = Math.min(toAmount(input.amount), toAmount(goal.currentAmount));
  if (taken <= 0) return null;
  return moveMoneyOfGoal(document, goal, "saving_withdrawal", taken, input.description, moment);
}

function moveMoneyOfGoal(
  document: ZembraDocument,
  goal: Goal,
  type: "saving" | "saving_withdrawal",
  amount: number,
  description: string | undefined,
  moment: Moment,
): ZembraDocument {
  const record: Transaction = {
    id: moment.makeId(ID_PREFIXES.transaction),
    type,
    amount,
    goalId: goal.id,
    date: moment.dateKey,
    description: description || goal.name,
    createdAt: moment.timestamp,
  };
  const deposit = type === "saving";
  const changes = {
    transactions: [record, ...document.transactions],
    goals: moveGoalAmount(document.goals, goal.id, deposit ? amount : -amount),
  };
  return withJournal(document, changes, moment, {
    action: deposit ? "goal_deposit" : "goal_withdraw",
    title: deposit ? "Пополнение цели" : "Вывод из цели",
    description: `Цель ${quoted(goal.name)}`,
    entityType: "goal",
    entityId: goal.id,
    amount: deposit ? -amount : amount,
    ...goalJournalLook(goal),
  });
}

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

// ---- Profile ------------------------------------------------------------------------------------------

/** Empties the profile but keeps its settings (currency, marks, PIN) with the balance reset to 0. */
export function clearProfileData(document: ZembraDocument, moment: Moment): ZembraDocument {
  const settings: Settings = {
    ...document.settings,
    initialBalance: 0,
    createdAt: document.settings.createdAt ?? moment.timestamp,
  };
  const emptied: ZembraDocument = {
    settings,
    transactions: [],
    categories: [],
    goals: [],
    plannedExpenses: [],
    activities: [],
  };
  return withJournal(emptied, {}, moment, {
    action: "profile_clear",
    title: "Очистка данных",
    description: "Все операции, категории и цели были сброшены",
    entityType: "profile",
    icon: "delete_sweep",
    iconColor: CORAL,
  });
}

// ---- Settings without a journal entry -----------------------------------------------------------------

export function setAccountCurrency(document: ZembraDocument, code: string): ZembraDocument {
  return { ...document, settings: { ...document.settings, currency: code, isCurrencyConfigured: true } };
}

/** Four characters after trimming set the PIN; anything else removes it. */
export function setPinCode(document: ZembraDocument, pin: string | null): ZembraDocument {
  const trimmed = typeof pin === "string" ? pin.trim() : "";
  return { ...document, settings: { ...document.settings, pinCode: trimmed.length === 4 ? trimmed : null } };
}
