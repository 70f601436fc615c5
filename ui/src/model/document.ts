// The data document of one account: record types, identifiers, default documents,
// completion of partial documents on load, and the on-disk text layout.
//
// Error convention of the model layer: pure functions never throw on a document they are given; an
// operation with nothing to do answers null, and damaged input is completed or read as 0, never NaN.

import { toAmount } from "./rules/numbers";
import { randomBase36 } from "./rules/random";
import type { ColumnMapping, StatementRule } from "./statement/statement";

export type TransactionType = "income" | "expense" | "saving" | "saving_withdrawal";
export type CategoryType = "income" | "expense";
export type ActivityEntityType = "transaction" | "category" | "goal" | "planning" | "profile";

/** ISO 4217 code ("RUB", ...) in documents made by the page; older documents may hold a symbol. */
export interface Settings {
  initialBalance: number;
  currency: string;
  /** ISO timestamp, or whole epoch seconds as text in documents first made by the host; absent in some imports. */
  createdAt?: string;
  isCurrencyConfigured?: boolean;
  pinCode?: string | null;
  /** Stamp of the last change of the currency or PIN, which the service keeps as the profile record. */
  updatedAt?: number;
  deviceId?: string;
}

/**
 * When and where a record last really changed: epoch ms from the changing device's hybrid clock and that
 * device's id. Versions of one record are ordered by (updatedAt, deviceId) on every device and the service.
 */
export interface ChangeStamp {
  updatedAt?: number;
  deviceId?: string;
}

export interface Transaction extends ChangeStamp {
  id: string;
  type: TransactionType;
  amount: number;
  categoryId?: string;
  goalId?: string;
  /** Date key YYYY-MM-DD. */
  date: string;
  description?: string;
  createdAt?: string;
  /** Where an imported transaction came from (model/statement/importIdentity); never changes once set. */
  importId?: string;
}

/**
 * The import id of a transaction the user deleted after importing it, kept so the next import of an
 * overlapping statement does not bring it back. Its id is the import id itself.
 */
export interface DeletedImport extends ChangeStamp {
  id: string;
}

export interface Category {
  id: string;
  name: string;
  type: CategoryType;
  icon: string;
  color: string;
  monthlyLimit?: number | null;
  /** Milliseconds since the epoch of the last change. */
  updatedAt: number;
  deviceId?: string;
}

export interface Goal extends ChangeStamp {
  id: string;
  name: string;
  targetAmount: number;
  /** The amount every reader uses; with `movements`, always the amount they add up to. */
  currentAmount: number;
  icon: string;
  color: string;
  createdAt: string;
  completedAt?: string | null;
  /** Per-device tallies of deposits and withdrawals (rules/goalMovements); absent in older documents. */
  movements?: GoalMovements;
  /**
   * On a version a sync made by joining two (its own stamp newer than both): the stamp of the edit its other
   * fields come from, so a real edit made meanwhile still outranks them. Absent: the fields are as new as the stamp.
   */
  fieldsStamp?: Required<ChangeStamp>;
}

export interface DeviceTally {
  added: number;
  removed: number;
}

export interface GoalMovements {
  /** The saved amount the tallies start from. */
  base: number;
  /** The stamp of the goal version the base was read from. */
  baseUpdatedAt: number;
  baseDeviceId: string;
  /** Per device id: all it has put in and all it has taken out since the base. */
  byDevice: Record<string, DeviceTally>;
  /**
   * Per deleted transaction id: the movement its deletion undid (negative for a deposit). Keyed by the
   * transaction, so the same deletion made on two devices undoes it once.
   */
  reversals?: Record<string, number>;
}

export interface PlannedExpense extends ChangeStamp {
  id: string;
  title: string;
  amount: number;
  date: string;
  categoryId?: string;
  /** Absent for a one-off payment. */
  repeat?: "monthly" | "yearly";
  /** The day of month a repeating payment falls on, kept so a short month does not move it for good. */
  repeatDay?: number;
  createdAt: string;
}

export interface Activity {
  id: string;
  action: string;
  title: string;
  description: string;
  entityType: ActivityEntityType;
  entityId?: string;
  /** Signed: negative for money going out. */
  amount?: number;
  icon?: string;
  iconColor?: string;
  timestamp: string;
  date: string;
  /** HH:MM, 24-hour. */
  time: string;
}

export interface ZembraDocument {
  settings: Settings;
  transactions: Transaction[];
  categories: Category[];
  goals: Goal[];
  /** Absent means none; written only once something puts it there. */
  plannedExpenses?: PlannedExpense[];
  activities: Activity[];
  /**
   * Deletions made here that the service has not acknowledged yet, per synced list; written in the same
   * commit as the deletion itself, so no crash can lose one. Absent until the first deletion.
   */
  pendingDeletions?: PendingDeletions;
  /** Statement import: the category rules, the saved CSV column mappings and the deleted imports; absent means none. */
  statementRules?: StatementRule[];
  columnMappings?: ColumnMapping[];
  deletedImports?: DeletedImport[];
}

export const SYNCED_LISTS = [
  "transactions",
  "categories",
  "goals",
  "plannedExpenses",
  "statementRules",
  "columnMappings",
  "deletedImports",
] as const;
export type SyncedList = (typeof SYNCED_LISTS)[number];

/** A deletion as the service takes it: the record's id and the stamp of the deletion. */
export interface PendingDeletion {
  id: string;
  updatedAt: number;
  deviceId: string;
}

export type PendingDeletions = Partial<Record<SyncedList, PendingDeletion[]>>;

/** A document as loaded: without `settings` it has not been created yet. */
export type LoadedDocument = Omit<ZembraDocument, "settings"> & { settings?: Settings };

export const ID_PREFIXES = {
  transaction: "tx-",
  goalCompletion: "tx-goal-complete-",
  category: "cat-",
  goal: "goal-",
  plannedExpense: "plan-",
  activity: "act-",
} as const;

const RANDOM_SUFFIX_LENGTH = 5;

/** Prefix, epoch milliseconds, "-", five random base-36 characters. */
export function makeId(prefix: string, nowMs: number = Date.now()): string {
  return `${prefix}${nowMs}-${randomBase36(RANDOM_SUFFIX_LENGTH)}`;
}

function emptyCollections(): Omit<ZembraDocument, "settings" | "plannedExpenses"> {
  return { transactions: [], categories: [], goals: [], activities: [] };
}

/** The document sent to a new data folder when a loaded one has no settings. */
export function makeStartingDocument(currency = "RUB", initialBalance: unknown = 0, now: Date = new Date()): ZembraDocument {
  return {
    settings: { initialBalance: toAmount(initialBalance), currency, createdAt: now.toISOString() },
    ...emptyCollections(),
  };
}

/** The in-memory document used while nobody is signed in, or when storage holds none (never stored). */
export function makeFreshDocument(now: Date = new Date()): ZembraDocument {
  return { settings: { initialBalance: 0, currency: "₽", createdAt: now.toISOString() }, ...emptyCollections() };
}

export function isCreatedDocument(document: LoadedDocument): document is ZembraDocument {
  return document.settings !== undefined;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function recordsOf<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value.filter(isPlainObject) as unknown as T[]) : [];
}

function completeSettings(value: unknown): Settings | undefined {
  if (!isPlainObject(value)) return undefined;
  const settings = { ...value } as Record<string, unknown>;
  if (typeof settings.initialBalance !== "number" || !Number.isFinite(settings.initialBalance)) {
    settings.initialBalance = toAmount(settings.initialBalance);
  }
  if (typeof settings.currency !== "string") settings.currency = "RUB";
  return settings as unknown as Settings;
}

/**
 * Makes any parsed JSON safe for the views: every collection they read is an array of objects and the
 * settings carry a usable balance and currency. Nothing else is invented: `settings` stays absent when
 * missing (the store creates the document then) and `plannedExpenses` stays absent when absent.
 * Records that are already objects are kept as the same objects.
 */
export function completeDocument(parsed: unknown): LoadedDocument {
  const source = isPlainObject(parsed) ? parsed : {};
  const document = {} as LoadedDocument;
  const settings = completeSettings(source.settings);
  if (settings) document.settings = settings;
  document.transactions = recordsOf<Transaction>(source.transactions);
  document.categories = recordsOf<Category>(source.categories);
  document.goals = recordsOf<Goal>(source.goals);
  if (source.plannedExpenses != null) document.plannedExpenses = recordsOf<PlannedExpense>(source.plannedExpenses);
  document.activities = recordsOf<Activity>(source.activities);
  // Members added after the first ones keep the order they were appended in, so the stored text stays kept.
  for (const key of Object.keys(source)) {
    if (source[key] == null) continue;
    if (key === "pendingDeletions") document.pendingDeletions = pendingDeletionsOf(source.pendingDeletions);
    else if (key === "statementRules") document.statementRules = recordsOf<StatementRule>(source.statementRules);
    else if (key === "columnMappings") document.columnMappings = recordsOf<ColumnMapping>(source.columnMappings);
    else if (key === "deletedImports") document.deletedImports = recordsOf<DeletedImport>(source.deletedImports);
  }
  if (!keepsStoredText(parsed, document)) repairedOnLoad.add(document);
  return document;
}

function isPendingDeletion(value: unknown): value is PendingDeletion {
  return (
    isPlainObject(value) &&
    typeof value.id === "string" &&
    typeof value.updatedAt === "number" &&
    Number.isFinite(value.updatedAt) &&
    typeof value.deviceId === "string"
  );
}

/** The well-formed deletions of each synced list; anything else in the member is dropped. */
function pendingDeletionsOf(value: unknown): PendingDeletions {
  const pending: PendingDeletions = {};
  if (!isPlainObject(value)) return pending;
  for (const list of SYNCED_LISTS) {
    const entries = value[list];
    // A list that is all well formed stays the same array, so the stored text counts as kept.
    if (Array.isArray(entries)) pending[list] = entries.every(isPendingDeletion) ? entries : entries.filter(isPendingDeletion);
  }
  return pending;
}

/** Documents whose completion changed what the stored text says. */
const repairedOnLoad = new WeakSet<object>();

/** A fresh document for a folder that holds none yet: no stored text matches it, so its first save is whole. */
export function makeUnstoredDocument(now: Date = new Date()): ZembraDocument {
  const document = makeFreshDocument(now);
  repairedOnLoad.add(document);
  return document;
}

/**
 * A loaded document whose journal was left for later (`activities` sent after the rest): the parsed rest with
 * an empty `activities` put back at its place among the members, completed as a whole load is.
 */
export function completeWithoutJournal(parsedRest: unknown, place: number): LoadedDocument {
  if (!isPlainObject(parsedRest)) return completeDocument(parsedRest);
  const entries = Object.entries(parsedRest);
  entries.splice(Math.min(place, entries.length), 0, ["activities", []]);
  return completeDocument(Object.fromEntries(entries));
}

/**
 * `document` with the journal entries that came later (the parsed `{"activities": [...]}`) after its own: its
 * own are the entries made since it was loaded, newer than all of them. An entry it holds already is not
 * repeated, so a whole journal read again after a failed part joins the same way. A later journal with
 * entries completion drops marks the result repaired, as a whole load would be.
 */
export function withLaterJournal<T extends LoadedDocument>(document: T, parsedLater: unknown): T {
  const raw = isPlainObject(parsedLater) && Array.isArray(parsedLater.activities) ? parsedLater.activities : [];
  const later = recordsOf<Activity>(raw);
  const own = new Set(document.activities.map((entry) => entry.id));
  const merged = { ...document, activities: [...document.activities, ...later.filter((entry) => !own.has(entry.id))] };
  if (later.length !== raw.length || !isPlainObject(parsedLater)) repairedOnLoad.add(merged);
  return merged;
}

/**
 * `document`, opened with its recent transactions only, with all of them (the parsed `{"transactions": [...]}`,
 * in stored order). Nothing changes a document's transactions before they join, so the later list holds every
 * one it shows. A later list with records completion drops marks the result repaired, as a whole load would be.
 */
export function withLaterTransactions<T extends LoadedDocument>(document: T, parsedLater: unknown): T {
  const raw = isPlainObject(parsedLater) && Array.isArray(parsedLater.transactions) ? parsedLater.transactions : [];
  const joined = { ...document, transactions: recordsOf<Transaction>(raw) };
  if (joined.transactions.length !== raw.length || !isPlainObject(parsedLater)) repairedOnLoad.add(joined);
  return joined;
}

/**
 * True when the stored text of this document, as loaded, is not its own text: completion dropped,
 * added or changed something, or nothing was stored, so the stored copy must be replaced whole before
 * changes build on it.
 */
export function wasRepairedOnLoad(document: LoadedDocument): boolean {
  return repairedOnLoad.has(document);
}

/** Whether `completed` writes the same members, records and settings values that `parsed` holds. */
function keepsStoredText(parsed: unknown, completed: LoadedDocument): boolean {
  if (!isPlainObject(parsed)) return false;
  const keys = Object.keys(parsed);
  const values = completed as unknown as Record<string, unknown>;
  const kept = Object.keys(completed);
  if (keys.length !== kept.length || keys.some((key, index) => kept[index] !== key)) return false;
  return keys.every((key) => {
    const stored = parsed[key];
    const written = values[key];
    if (Array.isArray(written)) return Array.isArray(stored) && stored.length === written.length;
    // Settings are copied on completion: the same values in the same order write the same text.
    if (!isPlainObject(stored) || !isPlainObject(written)) return false;
    const names = Object.keys(stored);
    const writtenNames = Object.keys(written);
    return (
      names.length === writtenNames.length &&
      names.every((name, index) => writtenNames[index] === name && Object.is(written[name], stored[name]))
    );
  });
}

/**
 * The document as written to disk and in backups: two-space indented JSON, non-ASCII characters as
 * themselves, absent optionals left out, no final newline. For small documents; a large one is
 * rendered in a Worker (wholeText).
 */
export function serializeDocument(document: LoadedDocument): string {
  return JSON.stringify(document, null, 2);
}
