// The journal entry every data operation writes, and the record helpers the operations share.

import type { Activity, Goal, Transaction, TransactionType, ZembraDocument } from "../document";
import { ID_PREFIXES } from "../document";
import { moveGoal } from "../rules/goalMovements";
import { toAmount } from "../rules/numbers";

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
  /** The device making the change: goal movements are tallied per device. */
  deviceId: string;
}

export type JournalFields = Omit<Activity, "id" | "timestamp" | "date" | "time">;

export const DESCRIPTION_SEPARATOR = " \u2022 ";
export const quoted = (name: string) => `\u00AB${name}\u00BB`;

export const GOAL_ICON = "savings";
export const GOAL_COLOR = "var(--accent-cyan)";
export const CORAL = "var(--accent-coral)";

export const OPTIONAL_JOURNAL_FIELDS = ["entityId", "amount", "icon", "iconColor"] as const;

/** A journal entry with its keys in one fixed order; absent optionals are left out, never written as null. */
export function journalEntry(moment: Moment, fields: JournalFields): Activity {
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

export function withJournal(
  document: ZembraDocument,
  changes: Partial<ZembraDocument>,
  moment: Moment,
  fields: JournalFields,
): ZembraDocument {
  return { ...document, ...changes, activities: [journalEntry(moment, fields), ...document.activities] };
}

/** The caller's fields without keys set to undefined: an absent optional stays absent in the record. */
export function definedFields<T extends object>(fields: T): T {
  return Object.fromEntries(Object.entries(fields).filter(([, value]) => value !== undefined)) as T;
}

export const findById = <T extends { id: string }>(records: readonly T[], id: string | undefined) =>
  id === undefined ? undefined : records.find((record) => record.id === id);

export function replaceById<T extends { id: string }>(records: T[], id: string, replace: (record: T) => T): T[] {
  const index = records.findIndex((record) => record.id === id);
  if (index < 0) return records;
  const copy = records.slice();
  copy[index] = replace(records[index]);
  return copy;
}

/**
 * Moves a goal's saved amount, tallied for the device making the change; it never goes below 0. With
 * `reversalOf`, the move undoes that deleted transaction's, once however many devices delete it.
 */
export function moveGoalAmount(goals: Goal[], goalId: string | undefined, delta: number, moment: Moment, reversalOf?: string): Goal[] {
  if (goalId === undefined || delta === 0) return goals;
  return replaceById(goals, goalId, (goal) => moveGoal(goal, delta, moment.deviceId, reversalOf));
}

/** How much a transaction moved its goal when it was made. */
export function goalMovement(transaction: Pick<Transaction, "type" | "amount" | "goalId">): number {
  if (!transaction.goalId) return 0;
  if (transaction.type === "saving") return toAmount(transaction.amount);
  if (transaction.type === "saving_withdrawal") return -toAmount(transaction.amount);
  return 0;
}

export const isCompletionOf = (goalId: string) => (transaction: Transaction) =>
  transaction.type === "expense" && transaction.goalId === goalId;

export function goalJournalLook(goal: Goal | undefined) {
  return { icon: goal?.icon || GOAL_ICON, iconColor: goal?.color || GOAL_COLOR };
}

export function signedForKind(type: TransactionType | undefined, amount: unknown): number {
  return type === "income" ? toAmount(amount) : -toAmount(amount);
}

/** "Доход: Кафе" and the like: the kind of an edited or deleted transaction and what it names. */
export function transactionSummary(document: ZembraDocument, transaction: Transaction | undefined): string {
  const kind = transaction?.type === "income" ? "Доход" : transaction?.type === "expense" ? "Расход" : "Цель";
  const name =
    findById(document.categories, transaction?.categoryId)?.name ||
    findById(document.goals, transaction?.goalId)?.name ||
    transaction?.description ||
    "Операция";
  return `${kind}: ${name}`;
}
