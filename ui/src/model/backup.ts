// Backup files: their name, reading one back (bytes, text, shape of every record the views read), and
// what an import makes of the current document. Pure.

import { SYNCED_LISTS, type Activity, type PendingDeletions, type ZembraDocument } from "./document";

/** The largest backup read: several times a long history, well short of what the page can hold twice. */
export const BACKUP_MAX_BYTES = 256 * 1024 * 1024;

export type BackupFault = "empty" | "too_large" | "not_utf8" | "not_json" | "not_document" | "bad_record" | "duplicate_id";

export type BackupReading = { ok: true; document: ZembraDocument } | { ok: false; fault: BackupFault; detail: string };

/** `zembra_backup_<account or "data">_<UTC date>.json`. */
export function backupFileName(accountId: string | null | undefined, now: Date): string {
  return `zembra_backup_${accountId || "data"}_${now.toISOString().slice(0, 10)}.json`;
}

/** The name a document replaced by an import is kept under, beside it; the time makes it unique. */
export function beforeImportFileName(now: Date): string {
  return `zembra_data.before-import-${now.toISOString().replace(/[:.]/g, "-")}.json`;
}

const refused = (fault: BackupFault, detail: string): BackupReading => ({ ok: false, fault, detail });

/** A backup file's bytes: UTF-8 only; a byte order mark in front is dropped. */
export function readBackupBytes(bytes: Uint8Array): BackupReading {
  if (bytes.length === 0) return refused("empty", "The file is empty");
  if (bytes.length > BACKUP_MAX_BYTES) return refused("too_large", `The file is larger than ${BACKUP_MAX_BYTES} bytes`);
  let text: string;
  try {
    text = new TextDecoder("utf-8", { fatal: true, ignoreBOM: false }).decode(bytes);
  } catch {
    return refused("not_utf8", "The file is not UTF-8 text");
  }
  return readBackupText(text);
}

export function readBackupText(raw: string): BackupReading {
  const text = raw.charCodeAt(0) === 0xfeff ? raw.slice(1) : raw;
  if (!text.trim()) return refused("empty", "The file holds no text");
  // Only an object can be a document: anything else is refused before a parse of it, however long.
  if (text.trimStart()[0] !== "{") return refused("not_document", "The file does not hold a JSON object");
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (error) {
    return refused("not_json", error instanceof Error ? error.message : "The file is not JSON");
  }
  return checkBackupDocument(parsed);
}

type Check = (value: unknown) => boolean;
type Shape = Record<string, Check>;

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);
const text: Check = (value) => typeof value === "string";
const id: Check = (value) => typeof value === "string" && value.length > 0;
const number: Check = (value) => typeof value === "number" && Number.isFinite(value);
const amount: Check = (value) => number(value) && (value as number) >= 0;
const optional =
  (check: Check): Check =>
  (value) =>
    value === undefined || check(value);
const nullable =
  (check: Check): Check =>
  (value) =>
    value === null || check(value);
const oneOf =
  (...values: string[]): Check =>
  (value) =>
    typeof value === "string" && values.includes(value);

/** A real calendar day as YYYY-MM-DD: "2025-02-30" is no date. */
export const isDateKey: Check = (value) => {
  if (typeof value !== "string") return false;
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
  if (!match) return false;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const date = new Date(Date.UTC(year, month - 1, day));
  return date.getUTCFullYear() === year && date.getUTCMonth() === month - 1 && date.getUTCDate() === day;
};

const SHAPES: Record<(typeof SYNCED_LISTS)[number] | "activities", Shape> = {
  transactions: {
    id,
    type: oneOf("income", "expense", "saving", "saving_withdrawal"),
    amount,
    date: isDateKey,
    categoryId: optional(nullable(text)),
    goalId: optional(nullable(text)),
    description: optional(nullable(text)),
  },
  categories: {
    id,
    name: text,
    type: oneOf("income", "expense"),
    icon: text,
    color: text,
    monthlyLimit: optional(nullable(amount)),
  },
  goals: {
    id,
    name: text,
    targetAmount: amount,
    currentAmount: number,
    icon: text,
    color: text,
    createdAt: text,
    completedAt: optional(nullable(text)),
  },
  plannedExpenses: {
    id,
    title: text,
    amount,
    date: isDateKey,
    categoryId: optional(nullable(text)),
    repeat: optional(nullable(oneOf("monthly", "yearly"))),
  },
  statementRules: {
    id,
    field: oneOf("description", "payee", "any"),
    match: oneOf("contains", "equals", "pattern"),
    text,
    categoryId: id,
    order: number,
  },
  columnMappings: { id, name: text, headerFingerprint: text, dateColumn: number },
  deletedImports: { id },
  activities: {
    id,
    action: text,
    title: text,
    description: optional(text),
    timestamp: text,
    date: isDateKey,
    amount: optional(nullable(number)),
  },
};

const SETTINGS_SHAPE: Shape = {
  initialBalance: number,
  currency: text,
  pinCode: optional(nullable(text)),
  isCurrencyConfigured: optional(nullable((value) => typeof value === "boolean")),
};

/** The first field of `value` that breaks `shape`, or null. */
function faultOf(value: unknown, shape: Shape): string | null {
  if (!isObject(value)) return "is not an object";
  for (const [field, check] of Object.entries(shape)) if (!check(value[field])) return `has a bad "${field}"`;
  return null;
}

/** Lists older backups do not hold. */
const OPTIONAL_LISTS = new Set(["plannedExpenses", "statementRules", "columnMappings", "deletedImports"]);

/** A parsed backup as a document the views can show, or why it is not one. Nothing is repaired. */
export function checkBackupDocument(parsed: unknown): BackupReading {
  if (!isObject(parsed)) return refused("not_document", "The file does not hold a JSON object");
  const settingsFault = faultOf(parsed.settings, SETTINGS_SHAPE);
  if (settingsFault) return refused("not_document", `The settings ${settingsFault}`);
  for (const [list, shape] of Object.entries(SHAPES)) {
    const records = parsed[list];
    if (records === undefined && OPTIONAL_LISTS.has(list)) continue;
    if (!Array.isArray(records)) return refused("not_document", `"${list}" is not a list`);
    const seen = new Set<string>();
    for (let index = 0; index < records.length; index++) {
      const fault = faultOf(records[index], shape);
      if (fault) return refused("bad_record", `${list}[${index}] ${fault}`);
      const recordId = (records[index] as { id: string }).id;
      if (seen.has(recordId)) return refused("duplicate_id", `${list} holds "${recordId}" twice`);
      seen.add(recordId);
    }
  }
  return { ok: true, document: parsed as unknown as ZembraDocument };
}

/** `current`'s records with the backup's put over them by id, in the backup's order first; nothing is removed. */
function mergeList<T extends { id: string }>(current: readonly T[] | undefined, backup: readonly T[] | undefined): T[] {
  const restored = backup ?? [];
  const ids = new Set(restored.map((record) => record.id));
  return [...restored, ...(current ?? []).filter((record) => !ids.has(record.id))];
}

/**
 * The document after importing `backup` into `current`: the backup's records and settings win, the current
 * records it does not hold are kept, and the PIN and currency choice stay usable. The records come out as
 * new objects, so the commit stamps every one as this device's newest version.
 */
export function importBackup(current: ZembraDocument, backup: ZembraDocument): ZembraDocument {
  const merged: ZembraDocument = {
    settings: {
      ...current.settings,
      ...backup.settings,
      isCurrencyConfigured: current.settings.isCurrencyConfigured === true || backup.settings.isCurrencyConfigured === true,
    },
    transactions: mergeList(current.transactions, backup.transactions),
    categories: mergeList(current.categories, backup.categories),
    goals: mergeList(current.goals, backup.goals),
    plannedExpenses: mergeList(current.plannedExpenses, backup.plannedExpenses),
    activities: mergeList<Activity>(current.activities, backup.activities),
  };
  for (const list of ["statementRules", "columnMappings", "deletedImports"] as const) {
    if (current[list] || backup[list])
      (merged as Record<typeof list, unknown>)[list] = mergeList<{ id: string }>(current[list], backup[list]);
  }
  // A deletion still waiting to be sent must not remove a record the backup brings back.
  if (current.pendingDeletions) {
    const pending: PendingDeletions = {};
    for (const list of SYNCED_LISTS) {
      const restored = new Set((backup[list] ?? []).map((record) => record.id));
      const entries = current.pendingDeletions[list];
      if (entries) pending[list] = entries.filter((deletion) => !restored.has(deletion.id));
    }
    merged.pendingDeletions = pending;
  }
  return merged;
}
