// The data document of one account: record types, identifiers, default documents,
// completion of partial documents on load, and the on-disk text layout.

import { toAmount } from "./rules/numbers";
import { randomBase36 } from "./rules/random";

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
}

export interface Transaction {
  id: string;
  type: TransactionType;
  amount: number;
  categoryId?: string;
  goalId?: string;
  /** Date key YYYY-MM-DD. */
  date: string;
  description?: string;
  createdAt?: string;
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
}

export interface Goal {
  id: string;
  name: string;
  targetAmount: number;
  currentAmount: number;
  icon: string;
  color: string;
  createdAt: string;
  completedAt?: string | null;
}

export interface PlannedExpense {
  id: string;
  title: string;
  amount: number;
  date: string;
  categoryId?: string;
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
}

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
export function makeStartingDocument(
  currency = "RUB",
  initialBalance: unknown = 0,
  now: Date = new Date(),
): ZembraDocument {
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
  return document;
}

// ---- Serialisation ----------------------------------------------------------------------------------
//
// The text is exactly JSON.stringify(document, null, 2). Records of the big arrays rarely change between
// saves, so the text of each record is kept in a WeakMap keyed by the record object, together with a
// snapshot of its own keys and values. A record changed in place no longer matches its snapshot and is
// written afresh, so the cache never has to trust callers to treat records as immutable.

interface CachedRecordText {
  keys: string[];
  values: unknown[];
  text: string;
}

const recordTextCache = new WeakMap<object, CachedRecordText>();

const TOP_LEVEL_INDENT = "\n  ";
const RECORD_INDENT = "\n    ";

function isPrimitive(value: unknown): boolean {
  return value === null || (typeof value !== "object" && typeof value !== "function");
}

function snapshotMatches(record: Record<string, unknown>, cached: CachedRecordText): boolean {
  // for-in walks own keys in the same order as Object.keys for plain data objects, without allocating.
  let index = 0;
  for (const key in record) {
    if (key !== cached.keys[index] || record[key] !== cached.values[index]) return false;
    index++;
  }
  return index === cached.keys.length;
}

function indented(text: string, indent: string): string {
  return text.replaceAll("\n", indent);
}

/** Text of one array element as it appears inside a top-level array. */
function arrayElementText(element: unknown): string {
  if (!isPlainObject(element)) return indented(JSON.stringify(element, null, 2) ?? "null", RECORD_INDENT);
  const cached = recordTextCache.get(element);
  if (cached && snapshotMatches(element, cached)) return cached.text;
  const text = indented(JSON.stringify(element, null, 2), RECORD_INDENT);
  const keys = Object.keys(element);
  const values = keys.map((key) => element[key]);
  // Records holding nested objects could change below the snapshot; they are simply not cached.
  if (typeof element.toJSON !== "function" && values.every(isPrimitive)) recordTextCache.set(element, { keys, values, text });
  return text;
}

/** Appends the text of one top-level value; false when JSON leaves the key out (undefined, functions). */
function appendTopLevelValue(parts: string[], value: unknown): boolean {
  if (Array.isArray(value)) {
    if (value.length === 0) {
      parts.push("[]");
      return true;
    }
    parts.push("[", RECORD_INDENT);
    value.forEach((element, index) => {
      if (index > 0) parts.push(",", RECORD_INDENT);
      parts.push(arrayElementText(element));
    });
    parts.push(TOP_LEVEL_INDENT, "]");
    return true;
  }
  const text = JSON.stringify(value, null, 2) as string | undefined;
  if (text === undefined) return false;
  parts.push(indented(text, TOP_LEVEL_INDENT));
  return true;
}

/**
 * The document as written to disk and in backups: two-space indented JSON, non-ASCII characters as
 * themselves, absent optionals left out, no trailing newline. Byte-identical to
 * JSON.stringify(document, null, 2), built with one join so the large text is copied only once.
 */
export function serializeDocument(document: LoadedDocument): string {
  const parts: string[] = [];
  for (const [key, value] of Object.entries(document)) {
    const mark = parts.length;
    parts.push(mark === 0 ? "{" : ",", TOP_LEVEL_INDENT, JSON.stringify(key), ": ");
    if (!appendTopLevelValue(parts, value)) parts.length = mark;
  }
  if (parts.length === 0) return "{}";
  parts.push("\n}");
  return parts.join("");
}
