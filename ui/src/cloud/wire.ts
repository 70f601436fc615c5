// The sync wire: the shapes of push bodies and pull answers, and the conversions between them and the
// document's records. Pure; the engine (sync.ts) decides what to send and when.

import {
  SYNCED_LISTS,
  type Activity,
  type Goal,
  type GoalMovements,
  type LoadedDocument,
  type PendingDeletions,
  type Settings,
  type SyncedList,
} from "../model/document";
import { readMovements } from "../model/rules/goalMovements";
import { isRepeat } from "../model/rules/planning";
import { compareStamps, stampOf, type Stamp } from "../model/rules/stamps";

export const DEFAULT_PROFILE_ID = "default";

/** The lists that travel are the document's synced lists, under the same names. */
export type RecordList = SyncedList;
export const RECORD_LISTS: readonly RecordList[] = SYNCED_LISTS;

export type ServerRecord = Record<string, unknown>;

export interface Tombstone {
  id: string;
  profileId: string;
  isDeleted: true;
  updatedAt: number;
  deviceId?: string;
}

export interface PullAnswer {
  transactions?: ServerRecord[];
  categories?: ServerRecord[];
  goals?: ServerRecord[];
  plannedExpenses?: ServerRecord[];
  statementRules?: ServerRecord[];
  columnMappings?: ServerRecord[];
  deletedImports?: ServerRecord[];
  profiles?: ServerRecord[];
  serverTimestamp?: number;
  cursor?: string;
}

// ---- Conversions -------------------------------------------------------------------------------------

/** A number, or null where none can be read (JSON has no NaN). */
export function numberOrNull(value: unknown): number | null {
  const number = Number(value);
  return value !== null && value !== "" && Number.isFinite(number) ? number : null;
}

export function isMissing(value: unknown): boolean {
  return value === undefined || value === null || value === "";
}

/** Milliseconds of an ISO text; `fallback` when there is none, null when it is no date. */
export function msOf(value: unknown, fallback: number): number | null {
  if (isMissing(value)) return fallback;
  const ms = typeof value === "number" ? value : Date.parse(String(value));
  return Number.isFinite(ms) ? ms : null;
}

/** A pulled time as ISO text: numbers are epoch milliseconds, other values date texts, nothing is now. */
export function toIsoTime(value: unknown, nowMs: number): string {
  if (isMissing(value)) return new Date(nowMs).toISOString();
  const date = typeof value === "number" ? new Date(value) : new Date(String(value));
  if (Number.isNaN(date.getTime())) throw new RangeError(`Invalid date in synced record: ${String(value)}`);
  return date.toISOString();
}

/** The first value that is neither missing nor empty; the last one (the default) otherwise. */
export function firstPresent<T>(...values: unknown[]): T {
  return (values.find((value) => !isMissing(value)) ?? values[values.length - 1]) as T;
}

export function optionalId(value: unknown): string | undefined {
  return isMissing(value) ? undefined : String(value);
}

/** A record's stamp as it travels and as it is kept: updatedAt always, deviceId when there is one. */
export function stampFields(record: { updatedAt?: unknown; deviceId?: unknown } | undefined): Pick<Tombstone, "updatedAt" | "deviceId"> {
  const { updatedAt, deviceId } = stampOf(record);
  return deviceId ? { updatedAt, deviceId } : { updatedAt };
}

// ---- Push bodies -------------------------------------------------------------------------------------

export function makeTombstone(id: string, stamp: Stamp): Tombstone {
  return { id, profileId: DEFAULT_PROFILE_ID, isDeleted: true, ...stampFields(stamp) };
}

/** How far this device's journal was pushed. */
export interface JournalMark {
  through: number;
  idsAtThrough: readonly string[];
}

/** The further of two marks; on one time, the entries of both. */
export function laterJournalMark(a: JournalMark, b: JournalMark): JournalMark {
  if (a.through !== b.through) return a.through > b.through ? a : b;
  return { through: a.through, idsAtThrough: [...new Set([...a.idsAtThrough, ...b.idsAtThrough])] };
}

/** Journal times are wall-clock texts; one without a readable time counts as 0. */
export function journalTime(entry: { timestamp?: unknown }): number {
  const ms = typeof entry.timestamp === "number" ? entry.timestamp : Date.parse(String(entry.timestamp));
  return Number.isFinite(ms) ? ms : 0;
}

export function isJournalEntryPushed(entry: { id: string; timestamp?: unknown }, mark: JournalMark): boolean {
  const ms = journalTime(entry);
  return ms < mark.through || (ms === mark.through && mark.idsAtThrough.includes(entry.id));
}

/** Which parts of a document a push sends. */
export interface PushSelection {
  record(record: { id: string; updatedAt?: unknown; deviceId?: unknown }): boolean;
  profile(settings: Partial<Settings>): boolean;
  activity(entry: Activity): boolean;
}

export const WHOLE_DOCUMENT: PushSelection = { record: () => true, profile: () => true, activity: () => true };

/** The whole document but the records the service was just seen to hold in the very same version. */
export function wholeDocumentBut(heldByService: ReadonlyMap<string, Stamp>): PushSelection {
  return {
    ...WHOLE_DOCUMENT,
    record: (record) => {
      const held = heldByService.get(record.id);
      return !held || compareStamps(held, stampOf(record)) !== 0;
    },
  };
}

/** This device's changes stamped after the watermark, and the journal entries not pushed yet. */
export function changedSince(deviceId: string, pushedThrough: number, journal: JournalMark): PushSelection {
  const mine = (record: { updatedAt?: unknown; deviceId?: unknown }) => {
    const stamp = stampOf(record);
    return stamp.deviceId === deviceId && stamp.updatedAt > pushedThrough;
  };
  return { record: mine, profile: mine, activity: (entry) => !isJournalEntryPushed(entry, journal) };
}

/** The selected parts of the document in the service's shapes; `nowMs` stands in for missing creation times. */
export function buildPushBody(document: LoadedDocument, nowMs: number, selection: PushSelection = WHOLE_DOCUMENT) {
  const profileId = DEFAULT_PROFILE_ID;
  const settings: Partial<Settings> = document.settings ?? {};
  const profiles = document.settings && selection.profile(settings) ? [settings] : [];
  return {
    profiles: profiles.map((profile) => ({
      id: DEFAULT_PROFILE_ID,
      name: "Account",
      icon: "account_circle",
      color: "#A8C7FA",
      currency: profile.currency || "RUB",
      pinCode: profile.pinCode ?? null,
      createdAt: nowMs,
      ...stampFields(profile),
    })),
    transactions: (document.transactions ?? []).filter(selection.record).map((transaction) => ({
      id: transaction.id,
      profileId,
      type: transaction.type,
      amount: numberOrNull(transaction.amount),
      categoryId: transaction.categoryId ?? null,
      goalId: transaction.goalId ?? null,
      date: transaction.date,
      description: transaction.description ?? "",
      ...(typeof transaction.importId === "string" && transaction.importId && { importId: transaction.importId }),
      createdAt: msOf(transaction.createdAt, nowMs),
      ...stampFields(transaction),
    })),
    categories: (document.categories ?? []).filter(selection.record).map((category) => {
      const limit =
        typeof category.monthlyLimit === "number" && Number.isFinite(category.monthlyLimit) && category.monthlyLimit > 0
          ? category.monthlyLimit
          : null;
      return {
        id: category.id,
        profileId,
        type: category.type,
        name: category.name,
        icon: category.icon,
        color: category.color,
        monthlyLimit: limit,
        budget: limit,
        isCustom: !String(category.id).startsWith("cat-"),
        createdAt: nowMs,
        ...stampFields(category),
      };
    }),
    goals: (document.goals ?? []).filter(selection.record).map((goal) => ({
      id: goal.id,
      profileId,
      name: goal.name,
      icon: goal.icon,
      color: goal.color,
      targetAmount: numberOrNull(goal.targetAmount),
      currentAmount: goal.currentAmount == null ? 0 : numberOrNull(goal.currentAmount),
      completedAt: goal.completedAt ?? null,
      ...movementsField(goal),
      ...(goal.fieldsStamp && { fieldsStamp: goal.fieldsStamp }),
      isFavorite: false,
      createdAt: msOf(goal.createdAt, nowMs),
      ...stampFields(goal),
    })),
    plannedExpenses: (document.plannedExpenses ?? []).filter(selection.record).map((planned) => {
      const repeat = isRepeat(planned.repeat) ? planned.repeat : undefined;
      return {
        id: planned.id,
        profileId,
        name: planned.title,
        amount: numberOrNull(planned.amount),
        categoryId: planned.categoryId ?? null,
        dueDate: planned.date,
        isPaid: false,
        isRecurring: repeat !== undefined,
        repeat: repeat ?? null,
        repeatDay: repeat === undefined ? null : (planned.repeatDay ?? null),
        createdAt: msOf(planned.createdAt, nowMs),
        ...stampFields(planned),
      };
    }),
    // The import lists travel as the document keeps them, on the account's one profile.
    statementRules: (document.statementRules ?? []).filter(selection.record).map((rule) => ({ ...rule, profileId, ...stampFields(rule) })),
    columnMappings: (document.columnMappings ?? [])
      .filter(selection.record)
      .map((mapping) => ({ ...mapping, profileId, ...stampFields(mapping) })),
    deletedImports: (document.deletedImports ?? [])
      .filter(selection.record)
      .map((entry) => ({ id: entry.id, profileId, ...stampFields(entry) })),
    activityLogs: (document.activities ?? []).filter(selection.activity).map((entry) => {
      const timestamp = msOf(entry.timestamp, nowMs);
      return {
        id: entry.id,
        profileId,
        timestamp,
        actionType: entry.action,
        description: entry.description,
        details: entry.entityType,
        createdAt: timestamp,
      };
    }),
  };
}

/** A goal's tallies travel only when they are well formed; older devices ignore them. */
function movementsField(goal: Goal): { movements?: GoalMovements } {
  const movements = readMovements(goal.movements);
  return movements ? { movements } : {};
}

export type PushBody = ReturnType<typeof buildPushBody>;

export function isEmptyPush(body: PushBody): boolean {
  return Object.values(body).every((list) => list.length === 0);
}

/** The highest stamp of this device's records in a push, and how far it took the journal. */
export function pushedMarks(body: PushBody, deviceId: string): { records: number; journal: JournalMark } {
  let records = 0;
  for (const list of [body.profiles, ...RECORD_LISTS.map((name) => body[name])]) {
    for (const record of list as Array<{ updatedAt: number; deviceId?: string }>) {
      if (record.deviceId === deviceId && record.updatedAt > records) records = record.updatedAt;
    }
  }
  const through = body.activityLogs.reduce((newest, entry) => Math.max(newest, entry.timestamp ?? 0), 0);
  const idsAtThrough = body.activityLogs.filter((entry) => entry.timestamp === through).map((entry) => entry.id);
  return { records, journal: { through, idsAtThrough } };
}

/**
 * A record whose stamp the service replaced with its time of receipt when it took this device's version
 * (the device's clock was too far ahead of the service's).
 */
export interface Restamp {
  list: RecordList | "profiles";
  id: string;
  sentUpdatedAt: number;
  updatedAt: number;
}

/** The restamps a push answer lists; entries not of that shape are passed over. */
export function readRestamps(value: unknown): Restamp[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (entry): entry is Restamp =>
      typeof entry === "object" &&
      entry !== null &&
      ([...RECORD_LISTS, "profiles"] as unknown[]).includes(entry.list) &&
      typeof entry.id === "string" &&
      Number.isFinite(entry.sentUpdatedAt) &&
      Number.isFinite(entry.updatedAt),
  );
}

// ---- Pull answers ------------------------------------------------------------------------------------

/** The stamps of the versions a pull answer shows the service holds, by record id. */
export function stampsIn(answer: PullAnswer): Map<string, Stamp> {
  const stamps = new Map<string, Stamp>();
  for (const list of RECORD_LISTS) {
    const records = answer[list];
    if (!Array.isArray(records)) continue;
    for (const record of records) if (!isMissing(record?.id) && !record.isDeleted) stamps.set(String(record.id), stampOf(record));
  }
  return stamps;
}

/** The newest record stamp a pull answer shows: every later local stamp must order after it. */
export function newestRecordTime(answer: PullAnswer): number {
  let newest = 0;
  for (const list of [...RECORD_LISTS, "profiles"] as const) {
    const records = answer[list];
    if (!Array.isArray(records)) continue;
    for (const record of records) newest = Math.max(newest, stampOf(record).updatedAt);
  }
  return newest;
}

// ---- Deletions waiting for the service ---------------------------------------------------------------

/** The push body of pending deletions: tombstones, only in the lists that hold some. */
export function tombstoneBody(pending: PendingDeletions) {
  const body: Partial<Record<RecordList, Tombstone[]>> = {};
  for (const list of RECORD_LISTS) {
    const deletions = pending[list] ?? [];
    if (deletions.length) body[list] = deletions.map((deletion) => makeTombstone(deletion.id, deletion));
  }
  return body;
}
