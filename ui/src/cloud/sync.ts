// The sync engine: pulls what changed on the service since this device last asked, merges it into the local
// document, and pushes what changed on this device since the service last acknowledged a push.
//
// Every record carries the stamp of its last real change (updatedAt from the device's hybrid clock, and the
// changing device's id). The service keeps, per record, the version with the greater stamp; the merge here
// applies the same order, so a pulled record replaces the local one unless the local one is newer. What is
// unpushed follows from the stamps: this device's records stamped after the push watermark, a number kept
// per account in Web Storage. Without a watermark (first sync of the account on this device, after a reset,
// or when Web Storage was lost) the whole document is pushed once; stale versions in it lose on the service.
//
// Each run is bound to one account: the folder must be the signed-in account's, and the token and account
// are taken once at the start; a run whose account is no longer signed in commits and delivers nothing.
//
// A run merges into the document the page already holds and hands the merge back for the page to make
// current and write; it never reads or writes the document files itself.
//
// Deletions wait in the document itself (`pendingDeletions`, written by the commit that deletes), stamped,
// until the service has accepted them: every run sends them first and then drains what was accepted; a
// pulled record older than a waiting deletion is never merged back.

import type {
  Activity,
  Category,
  CategoryType,
  Goal,
  GoalMovements,
  LoadedDocument,
  PendingDeletion,
  PendingDeletions,
  PlannedExpense,
  Settings,
  Transaction,
  TransactionType,
} from "../model/document";
import { dataDirForAccount } from "../model/rules/dataFolders";
import { mergeGoalVersions, readMovements } from "../model/rules/goalMovements";
import { countPendingDeletions, pendingDeletionStamps, withoutAcknowledged, withPendingDeletions } from "../model/rules/pendingDeletions";
import { isRepeat } from "../model/rules/planning";
import { compareStamps, stampOf, type Stamp } from "../model/rules/stamps";
import { pageDeviceClock, type DeviceClock } from "./clock";
import { serviceBaseUrl } from "./config";
import type { UnpushedChanges } from "./unpushed";
import { serviceFetch } from "./http";
import { LAST_SYNC_KEY, errorMessage, sessionClient, type SessionClient } from "./session";

export const NEEDS_SIGN_IN_MESSAGE = "Необходима авторизация";
export const PUSH_FAILED_MESSAGE = "Ошибка отправки данных на сервер";
export const SYNC_FAILED_MESSAGE = "Ошибка синхронизации";
export const SYNC_DONE_MESSAGE = "Синхронизация завершена";
export const FOREIGN_FOLDER_MESSAGE = "Папка данных не принадлежит вошедшему аккаунту";
export const ACCOUNT_CHANGED_MESSAGE = "Аккаунт сменился во время синхронизации";
export const DEFAULT_PROFILE_ID = "default";
const PENDING_DELETIONS_PREFIX = "zembra_pending_deletions_";
const SYNC_STATE_PREFIX = "zembra_sync_state_";

export interface SyncResult {
  success: boolean;
  message?: string;
  /** The document the run ended on (its merge, when it made one); present even if its push failed afterwards. */
  data?: LoadedDocument;
  /** The merge was refused because the document changed after the run read it; the run must repeat. */
  stale?: boolean;
}

/** The folder's document as the page holds it: what a run reads and where its merge goes. */
export interface RunDocument {
  /** The current document, read right before a pull is merged into it; undefined when the folder is no longer open. */
  read(): LoadedDocument | undefined;
  /**
   * Makes the merge of `base` current, only while `base` is still the current document (false otherwise).
   * Resolves once the merge is written; rejects when the write failed.
   */
  commit(merged: LoadedDocument, base: LoadedDocument): Promise<boolean>;
  /** What this device changed in the folder since the last acknowledged push, when the page keeps track. */
  unpushed?: UnpushedChanges;
  /** Resolves once the document can be read whole: a run reads nothing before (its journal may be on the way). */
  ready?(): Promise<void>;
}

// ---- Shapes on the wire ------------------------------------------------------------------------------

export type RecordList = "transactions" | "categories" | "goals" | "plannedExpenses";
const RECORD_LISTS: RecordList[] = ["transactions", "categories", "goals", "plannedExpenses"];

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
  profiles?: ServerRecord[];
  serverTimestamp?: number;
  cursor?: string;
}

/** What the engine keeps per account between runs. */
export interface AccountSyncState {
  /** The service's position after the last merged pull; absent means "everything". */
  cursor?: string;
  /** Highest stamp of this device's records the service acknowledged; absent means "push the whole document". */
  pushedThrough?: number;
  /** Newest journal entry time (ms) already pushed. */
  activitiesThrough?: number;
}

// ---- Conversions -------------------------------------------------------------------------------------

/** A number, or null where none can be read (JSON has no NaN). */
function numberOrNull(value: unknown): number | null {
  const number = Number(value);
  return value !== null && value !== "" && Number.isFinite(number) ? number : null;
}

function isMissing(value: unknown): boolean {
  return value === undefined || value === null || value === "";
}

/** Milliseconds of an ISO text; `fallback` when there is none, null when it is no date. */
function msOf(value: unknown, fallback: number): number | null {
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
function firstPresent<T>(...values: unknown[]): T {
  return (values.find((value) => !isMissing(value)) ?? values[values.length - 1]) as T;
}

function optionalId(value: unknown): string | undefined {
  return isMissing(value) ? undefined : String(value);
}

/** A record's stamp as it travels and as it is kept: updatedAt always, deviceId when there is one. */
function stampFields(record: { updatedAt?: unknown; deviceId?: unknown } | undefined): Pick<Tombstone, "updatedAt" | "deviceId"> {
  const { updatedAt, deviceId } = stampOf(record);
  return deviceId ? { updatedAt, deviceId } : { updatedAt };
}

// ---- Push bodies -------------------------------------------------------------------------------------

function makeTombstone(id: string, stamp: Stamp): Tombstone {
  return { id, profileId: DEFAULT_PROFILE_ID, isDeleted: true, ...stampFields(stamp) };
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

/** This device's changes stamped after the watermark, and journal entries from `activitiesThrough` on. */
export function changedSince(deviceId: string, pushedThrough: number, activitiesThrough: number): PushSelection {
  const mine = (record: { updatedAt?: unknown; deviceId?: unknown }) => {
    const stamp = stampOf(record);
    return stamp.deviceId === deviceId && stamp.updatedAt > pushedThrough;
  };
  // Journal times are wall-clock texts; an entry at the boundary is sent again rather than missed.
  return { record: mine, profile: mine, activity: (entry) => (msOf(entry.timestamp, 0) ?? 0) >= activitiesThrough };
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

function isEmptyPush(body: PushBody): boolean {
  return Object.values(body).every((list) => list.length === 0);
}

/** The highest stamp of this device's records in a push, and its newest journal time. */
function pushedMarks(body: PushBody, deviceId: string): { records: number; activities: number } {
  let records = 0;
  for (const list of [body.profiles, body.transactions, body.categories, body.goals, body.plannedExpenses]) {
    for (const record of list as Array<{ updatedAt: number; deviceId?: string }>) {
      if (record.deviceId === deviceId && record.updatedAt > records) records = record.updatedAt;
    }
  }
  const activities = body.activityLogs.reduce((newest, entry) => Math.max(newest, entry.timestamp ?? 0), 0);
  return { records, activities };
}

// ---- Merge rules -------------------------------------------------------------------------------------

/**
 * Local records keyed by id in local order; each server record in turn deletes (isDeleted), replaces in
 * place, or appends, unless the record held under its id carries a greater or equal stamp. Of one id sent
 * twice the greater stamp wins (the earlier on a tie), and the earlier is the old record of the later. With
 * `reconcile`, two live versions of one record with different stamps become what it answers instead. The
 * local list itself comes back when nothing was applied.
 */
function mergeById<T extends { id: string }>(
  local: T[],
  server: ServerRecord[],
  convert: (record: ServerRecord, old: T | undefined) => T,
  reconcile?: (held: T, pulled: T) => T,
): T[] {
  const byId = new Map<string, T>();
  for (const record of local) byId.set(record.id, record);
  let applied = false;
  for (const record of server) {
    if (isMissing(record?.id)) continue;
    const id = String(record.id);
    const held = byId.get(id);
    const order = held ? compareStamps(stampOf(held as { updatedAt?: unknown }), stampOf(record)) : -1;
    // An equal stamp is the same version (often this device's own push coming back): the held copy stays.
    if (order === 0) continue;
    let next: T | undefined;
    if (held && reconcile && !record.isDeleted) next = reconcile(held, convert(record, held));
    else if (order > 0) continue;
    else if (!record.isDeleted) next = convert(record, held);
    if (next === held) continue;
    if (next) byId.set(id, next);
    else if (held) byId.delete(id);
    else continue;
    applied = true;
  }
  return applied ? [...byId.values()] : local;
}

export function mergeTransactions(local: Transaction[], server: ServerRecord[], nowMs = Date.now()): Transaction[] {
  return mergeById(local, server, (record) => {
    const categoryId = optionalId(record.categoryId);
    const goalId = optionalId(record.goalId);
    return {
      id: String(record.id),
      type: record.type as TransactionType,
      amount: Number(record.amount),
      ...(categoryId !== undefined && { categoryId }),
      ...(goalId !== undefined && { goalId }),
      date: record.date as string,
      description: typeof record.description === "string" ? record.description : "",
      createdAt: toIsoTime(record.createdAt, nowMs),
      ...stampFields(record),
    };
  });
}

/** The server's limit counts only when it reads as a number above 0; `budget` stands in for a missing one. */
function serverLimit(record: ServerRecord): number | null {
  const raw = record.monthlyLimit === undefined || record.monthlyLimit === null ? record.budget : record.monthlyLimit;
  const limit = numberOrNull(raw);
  return raw !== undefined && limit !== null && limit > 0 ? limit : null;
}

export function mergeCategories(local: Category[], server: ServerRecord[]): Category[] {
  return mergeById(local, server, (record, old) => ({
    id: String(record.id),
    type: firstPresent<CategoryType>(record.type, old?.type, "expense"),
    name: firstPresent<string>(record.name, old?.name, ""),
    icon: firstPresent<string>(record.icon, old?.icon, "shopping_basket"),
    color: firstPresent<string>(record.color, old?.color, "#A8C7FA"),
    monthlyLimit: serverLimit(record),
    ...stampFields(record),
  }));
}

function completedAtOf(value: unknown): string | null {
  if (isMissing(value) || value === 0) return null;
  if (typeof value === "number") return new Date(value).toISOString();
  return typeof value === "string" ? value : null;
}

/**
 * Goals merge their movement tallies (model/rules/goalMovements): money moved on either side stays. A
 * merge that is neither version is a change of this device, stamped with `restamp` so it is pushed.
 */
export function mergeGoals(
  local: Goal[],
  server: ServerRecord[],
  nowMs = Date.now(),
  restamp: () => Stamp = () => ({ updatedAt: nowMs, deviceId: "" }),
): Goal[] {
  return mergeById(
    local,
    server,
    (record) => {
      const movements = readMovements(record.movements);
      return {
        id: String(record.id),
        name: record.name as string,
        targetAmount: Number(record.targetAmount),
        currentAmount: isMissing(record.currentAmount) ? 0 : Number(record.currentAmount),
        icon: record.icon as string,
        color: record.color as string,
        createdAt: toIsoTime(record.createdAt, nowMs),
        completedAt: completedAtOf(record.completedAt),
        ...(movements && { movements }),
        ...stampFields(record),
      };
    },
    (held, pulled) => {
      const merged = mergeGoalVersions(held, pulled);
      return merged === held || merged === pulled ? merged : { ...merged, ...stampFields(restamp()) };
    },
  );
}

export function mergePlannedExpenses(
  local: PlannedExpense[],
  server: ServerRecord[],
  nowMs = Date.now(),
): PlannedExpense[] {
  return mergeById(local, server, (record) => {
    const categoryId = optionalId(record.categoryId);
    const repeat = isRepeat(record.repeat) ? record.repeat : undefined;
    const repeatDay = Number(record.repeatDay);
    return {
      id: String(record.id),
      title: String(firstPresent(record.name, record.title, "")),
      amount: Number(record.amount),
      date: String(firstPresent(record.dueDate, record.date, "")),
      ...(categoryId !== undefined && { categoryId }),
      ...(repeat !== undefined && { repeat }),
      ...(repeat !== undefined && Number.isInteger(repeatDay) && repeatDay >= 1 && repeatDay <= 31 && { repeatDay }),
      createdAt: toIsoTime(record.createdAt, nowMs),
      ...stampFields(record),
    };
  });
}

/** The profile a pull applies: the "default" one, else the first. */
function pulledProfile(profiles: unknown): ServerRecord | undefined {
  if (!Array.isArray(profiles)) return undefined;
  const profile = profiles.find((entry) => entry?.id === DEFAULT_PROFILE_ID) ?? profiles[0];
  return typeof profile === "object" && profile !== null ? (profile as ServerRecord) : undefined;
}

/** The PIN a profile record sets: undefined when it says nothing about it; null clears the local PIN. */
export function pinOfProfile(profile: ServerRecord | undefined): string | null | undefined {
  if (!profile || !("pinCode" in profile)) return undefined;
  const pin = profile.pinCode === null || profile.pinCode === undefined ? "" : String(profile.pinCode).trim();
  return pin.length === 4 ? pin : null;
}

/** Server records that are not older than a deletion of theirs waiting for the service. */
function serverList(value: unknown, waiting: ReadonlyMap<string, Stamp>): ServerRecord[] {
  if (!Array.isArray(value)) return [];
  return value.filter((record) => {
    const deletion = waiting.get(String(record?.id));
    return !deletion || compareStamps(stampOf(record), deletion) > 0;
  });
}

/**
 * The local document with a pull answer merged in; the same object when the answer changes nothing.
 * Everything but the four lists and the PIN (with the profile's stamp) stays local.
 */
export function applyPull(local: LoadedDocument, answer: PullAnswer, nowMs: number, restamp?: () => Stamp): LoadedDocument {
  const merged: LoadedDocument = { ...local };
  const waitingDeletions = pendingDeletionStamps(local.pendingDeletions);
  let changed = false;
  const mergeList = <K extends RecordList>(
    list: K,
    merge: (local: NonNullable<LoadedDocument[K]>, server: ServerRecord[]) => NonNullable<LoadedDocument[K]>,
  ) => {
    const server = serverList(answer[list], waitingDeletions);
    if (!server.length) return;
    const before = (local[list] ?? []) as NonNullable<LoadedDocument[K]>;
    const after = merge(before, server);
    if (after === before) return;
    merged[list] = after;
    changed = true;
  };
  mergeList("transactions", (before, server) => mergeTransactions(before, server, nowMs));
  mergeList("categories", (before, server) => mergeCategories(before, server));
  mergeList("goals", (before, server) => mergeGoals(before, server, nowMs, restamp));
  mergeList("plannedExpenses", (before, server) => mergePlannedExpenses(before, server, nowMs));
  const profile = pulledProfile(answer.profiles);
  const pin = pinOfProfile(profile);
  if (pin !== undefined && local.settings && compareStamps(stampOf(profile), stampOf(local.settings)) > 0) {
    const { deviceId: _replaced, ...settings } = local.settings;
    merged.settings = { ...settings, pinCode: pin, ...stampFields(profile) };
    changed = true;
  }
  return changed ? merged : local;
}

/** The stamps of the versions a pull answer shows the service holds, by record id. */
function stampsIn(answer: PullAnswer): Map<string, Stamp> {
  const stamps = new Map<string, Stamp>();
  for (const list of RECORD_LISTS) {
    const records = answer[list];
    if (!Array.isArray(records)) continue;
    for (const record of records) if (!isMissing(record?.id) && !record.isDeleted) stamps.set(String(record.id), stampOf(record));
  }
  return stamps;
}

/** The newest record stamp a pull answer shows: every later local stamp must order after it. */
function newestRecordTime(answer: PullAnswer): number {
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

/** The outbox older pages kept in Web Storage, as pending deletions; bare ids (older still) get `legacyStamp`. */
function readStoredOutbox(text: string, legacyStamp: () => Stamp): PendingDeletions {
  let pending: PendingDeletions = {};
  try {
    const stored = JSON.parse(text) as Partial<Record<RecordList, unknown[]>>;
    for (const list of RECORD_LISTS) {
      const entries = Array.isArray(stored?.[list]) ? stored[list] : [];
      const deletions = entries.flatMap((entry): PendingDeletion[] => {
        if (typeof entry === "string") return [{ id: entry, ...legacyStamp() }];
        const tombstone = entry as Partial<Tombstone> | null;
        return typeof tombstone?.id === "string" ? [{ id: tombstone.id, ...stampOf(tombstone) }] : [];
      });
      if (deletions.length) pending = withPendingDeletions(pending, list, deletions);
    }
  } catch {
    // An unreadable outbox is dropped; the next whole comparison on the service decides.
  }
  return pending;
}

// ---- The engine --------------------------------------------------------------------------------------

export interface SyncEnvironment {
  session: Pick<SessionClient, "getValidAccessToken" | "refreshAccessToken" | "getStoredUser">;
  fetch: typeof fetch;
  serviceBaseUrl(): string;
  /** Where the per-account sync state and the outbox live. */
  localStorage(): Storage;
  now(): number;
  /** This installation's id and its clock, shared with whatever stamps local changes. */
  deviceClock(): DeviceClock;
}

function defaultEnvironment(): SyncEnvironment {
  return {
    session: sessionClient,
    fetch: serviceFetch,
    serviceBaseUrl,
    localStorage: () => localStorage,
    now: () => Date.now(),
    deviceClock: pageDeviceClock,
  };
}

async function readJsonOrEmpty(response: Response): Promise<Record<string, unknown>> {
  try {
    const body = (await response.json()) as unknown;
    return typeof body === "object" && body !== null ? (body as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

function textField(body: Record<string, unknown>, key: string): string | undefined {
  return typeof body[key] === "string" && body[key] ? (body[key] as string) : undefined;
}

/** A refusal that sending the same tombstones again cannot change (a malformed body, say). */
function refusesForGood(status: number): boolean {
  return status >= 400 && status < 500 && status !== 401 && status !== 408 && status !== 429;
}

/** The account a run works for, taken once at its start. */
interface RunBinding {
  accountId: string;
  folder: string;
  token: string;
}

/** The signed-in account changed while a run was under way. */
class AccountChanged extends Error {
  constructor() {
    super(ACCOUNT_CHANGED_MESSAGE);
  }
}

/** The push failed after the merged pull was committed. */
class PushFailed extends Error {}

export class SyncEngine {
  private readonly env: SyncEnvironment;

  constructor(environment: Partial<SyncEnvironment> = {}) {
    this.env = { ...defaultEnvironment(), ...environment };
  }

  /** A run that pulls and merges what changed on the service, then pushes what changed here. */
  syncWithServer(folder: string | null | undefined, document: RunDocument): Promise<SyncResult> {
    return this.run(folder, document, true);
  }

  /** A run that pulls and merges what changed on the service. */
  pullFromServer(folder: string | null | undefined, document: RunDocument): Promise<SyncResult> {
    return this.run(folder, document, false);
  }

  /** The stored state of an account's sync on this device. */
  readState(accountId: string): AccountSyncState {
    try {
      const stored = JSON.parse(this.env.localStorage().getItem(SYNC_STATE_PREFIX + accountId) ?? "{}") as AccountSyncState;
      return {
        ...(typeof stored.cursor === "string" && { cursor: stored.cursor }),
        ...(Number.isFinite(stored.pushedThrough) && { pushedThrough: stored.pushedThrough }),
        ...(Number.isFinite(stored.activitiesThrough) && { activitiesThrough: stored.activitiesThrough }),
      };
    } catch {
      return {};
    }
  }

  private updateState(accountId: string, change: Partial<AccountSyncState>): void {
    const state = { ...this.readState(accountId), ...change };
    this.env.localStorage().setItem(SYNC_STATE_PREFIX + accountId, JSON.stringify(state));
  }

  private newStamp(): Stamp {
    const { deviceId, clock } = this.env.deviceClock();
    return { updatedAt: clock.next(), deviceId };
  }

  /**
   * Pull and merge; with `push` (or when the merge made versions of its own), then push what changed here
   * and pull once more, which brings the service's copy of that push and moves the cursor past it.
   */
  private async run(folder: string | null | undefined, document: RunDocument, push: boolean): Promise<SyncResult> {
    const binding = await this.bind(folder);
    if ("success" in binding) return binding;
    let merged: LoadedDocument | undefined;
    try {
      await this.sendPendingDeletions(binding, document);
      this.env.deviceClock().clock.observe(this.readState(binding.accountId).pushedThrough);
      const pulled = await this.pullAndMerge(binding, document);
      if (pulled === "refused" || pulled === "stale") return pulled === "stale" ? { success: false, stale: true } : { success: false };
      merged = pulled.document;
      // A merge that made a version of its own (goal tallies from both sides) sends it even on a pull.
      if ((push || pulled.restamped) && (await this.pushChanges(binding, merged, stampsIn(pulled.answer), document.unpushed))) {
        const again = await this.pullAndMerge(binding, document);
        if (again === "stale") return { success: false, stale: true };
        if (again !== "refused") merged = again.document;
      }
      this.ensureBound(binding);
      return { success: true, message: SYNC_DONE_MESSAGE, data: merged };
    } catch (error) {
      if (error instanceof AccountChanged) return { success: false, message: ACCOUNT_CHANGED_MESSAGE };
      console.error(push ? "Sync error:" : "Pull sync error:", error);
      const message = errorMessage(error) || (error instanceof PushFailed ? PUSH_FAILED_MESSAGE : SYNC_FAILED_MESSAGE);
      // A run that fails after its merge was committed still answers the merged document.
      return merged ? { success: false, message, data: merged } : { success: false, message };
    }
  }

  /**
   * Fetches what changed since the account's cursor and merges it into the folder's document; the cursor
   * moves only once the merge is written. "stale" when the document changed after it was read, "refused"
   * when the service answered with a failure status.
   */
  private async pullAndMerge(
    binding: RunBinding,
    document: RunDocument,
  ): Promise<{ document: LoadedDocument; answer: PullAnswer; restamped: boolean } | "stale" | "refused"> {
    const { cursor } = this.readState(binding.accountId);
    const since = cursor ? `?since=${encodeURIComponent(cursor)}` : "";
    const response = await this.authorizedFetch(binding, `/api/sync/pull${since}`, { method: "GET" });
    if (!response.ok) return "refused";
    const answer = ((await response.json()) ?? {}) as PullAnswer;
    this.ensureBound(binding);
    const { clock } = this.env.deviceClock();
    clock.observe(newestRecordTime(answer));
    clock.observeServerTime(answer.serverTimestamp);
    const local = document.read();
    if (!local) throw new AccountChanged();
    const nowMs = this.env.now();
    let restamped = false;
    const restamp = () => ((restamped = true), this.newStamp());
    const merged = applyPull(local, answer, nowMs, restamp);
    this.ensureBound(binding);
    // The account's first pull on this device commits even when nothing was merged, so the folder is
    // written: a folder that was never written holds no document yet.
    if ((merged !== local || !cursor) && !(await document.commit(merged, local))) return "stale";
    if (typeof answer.cursor === "string") this.updateState(binding.accountId, { cursor: answer.cursor });
    const serverTime = typeof answer.serverTimestamp === "number" ? answer.serverTimestamp : nowMs;
    this.env.localStorage().setItem(LAST_SYNC_KEY, String(serverTime));
    return { document: merged, answer, restamped };
  }

  /** Takes the account, its folder and its token once; the folder must be the signed-in account's own. */
  private async bind(folder: string | null | undefined): Promise<RunBinding | SyncResult> {
    const user = this.env.session.getStoredUser();
    if (!user?.id) return { success: false, message: NEEDS_SIGN_IN_MESSAGE };
    if (folder !== dataDirForAccount(user.id)) {
      // The shared folder, or another account's, must never reach this account on the service.
      console.warn("Sync refused:", `${folder ?? "no folder"} is not the folder of the signed-in account`);
      return { success: false, message: FOREIGN_FOLDER_MESSAGE };
    }
    const token = await this.env.session.getValidAccessToken();
    if (!token) return { success: false, message: NEEDS_SIGN_IN_MESSAGE };
    if (this.env.session.getStoredUser()?.id !== user.id) return { success: false, message: ACCOUNT_CHANGED_MESSAGE };
    return { accountId: user.id, folder, token };
  }

  private ensureBound(binding: RunBinding): void {
    if (this.env.session.getStoredUser()?.id !== binding.accountId) throw new AccountChanged();
  }

  /**
   * Pushes this device's changes since the last acknowledged push, or without one the whole document but
   * the records the run's pull showed the service holds already. False when there was nothing to push.
   */
  private async pushChanges(
    binding: RunBinding,
    document: LoadedDocument,
    heldByService: ReadonlyMap<string, Stamp>,
    unpushed: UnpushedChanges | undefined,
  ): Promise<boolean> {
    const state = this.readState(binding.accountId);
    const { deviceId } = this.env.deviceClock();
    const whole = state.pushedThrough === undefined;
    const selection = whole
      ? wholeDocumentBut(heldByService)
      : changedSince(deviceId, state.pushedThrough ?? 0, state.activitiesThrough ?? 0);
    // The noted changes stand in for the document's lists, so the body follows the change; without notes
    // (the first push since the page started) the stamps of every record are scanned.
    const noted = whole ? undefined : unpushed?.lists();
    const body = buildPushBody(noted ? { ...document, ...noted } : document, this.env.now(), selection);
    if (!whole && isEmptyPush(body)) return false;
    const sentLists = Object.fromEntries(Object.entries(body).filter(([, list]) => whole || list.length > 0));
    const response = await this.authorizedFetch(binding, "/api/sync/push", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(sentLists),
    });
    const answer = await readJsonOrEmpty(response);
    if (!response.ok) {
      throw new PushFailed(textField(answer, "error") ?? textField(answer, "message") ?? PUSH_FAILED_MESSAGE);
    }
    this.env.deviceClock().clock.observeServerTime(answer.serverTimestamp);
    this.ensureBound(binding);
    const marks = pushedMarks(body, deviceId);
    const latest = this.readState(binding.accountId);
    const acknowledged = {
      pushedThrough: Math.max(latest.pushedThrough ?? 0, marks.records),
      activitiesThrough: Math.max(latest.activitiesThrough ?? 0, marks.activities),
    };
    this.updateState(binding.accountId, acknowledged);
    unpushed?.acknowledged(acknowledged.pushedThrough, acknowledged.activitiesThrough);
    return true;
  }

  /**
   * Sends the document's pending deletions (taking in first any outbox an older page left in Web Storage)
   * and drains those the service answered. A failure to send leaves them waiting for the next run.
   */
  private async sendPendingDeletions(binding: RunBinding, document: RunDocument): Promise<void> {
    await this.adoptStoredOutbox(binding, document);
    const pending = document.read()?.pendingDeletions;
    if (countPendingDeletions(pending) === 0 || !pending) return;
    let response: Response;
    try {
      response = await this.authorizedFetch(binding, "/api/sync/push", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(tombstoneBody(pending)),
      });
    } catch (error) {
      console.error("Failed to send pending deletions:", error);
      return;
    }
    this.ensureBound(binding);
    const sendAgain = !response.ok && !refusesForGood(response.status);
    if (!response.ok) {
      console.warn("Pending deletions:", `the service answered ${response.status}; ${sendAgain ? "they will be sent again" : "they are dropped"}`);
    }
    if (!sendAgain) await this.drainDeletions(document, pending);
  }

  /** Removes the answered deletions from the document; deletions made meanwhile stay. */
  private async drainDeletions(document: RunDocument, answered: PendingDeletions): Promise<void> {
    // A change committed between read and commit makes the commit refuse; the next read includes it.
    for (let attempt = 0; attempt < 3; attempt += 1) {
      const current = document.read();
      if (!current) return;
      const remaining = withoutAcknowledged(current.pendingDeletions, answered);
      if (remaining === current.pendingDeletions) return;
      if (await document.commit({ ...current, pendingDeletions: remaining }, current)) return;
    }
    // Still waiting: sending them again with the next run changes nothing on the service.
  }

  /** Moves the Web Storage outbox of older pages into the document, once: the key goes once the move is written. */
  private async adoptStoredOutbox(binding: RunBinding, document: RunDocument): Promise<void> {
    const key = PENDING_DELETIONS_PREFIX + binding.accountId;
    const text = this.env.localStorage().getItem(key);
    if (text === null) return;
    const stored = readStoredOutbox(text, () => this.newStamp());
    const current = document.read();
    if (!current) throw new AccountChanged();
    let pending = current.pendingDeletions;
    for (const list of RECORD_LISTS) {
      const deletions = stored[list] ?? [];
      if (deletions.length) pending = withPendingDeletions(pending, list, deletions);
    }
    if (pending === current.pendingDeletions || (await document.commit({ ...current, pendingDeletions: pending }, current))) {
      this.env.localStorage().removeItem(key);
    }
  }

  /** One request with the run's token; a 401 is answered by one refresh and one repeat, for the same account. */
  private async authorizedFetch(binding: RunBinding, path: string, init: RequestInit): Promise<Response> {
    const url = `${this.env.serviceBaseUrl()}${path}`;
    const withToken = (bearer: string): RequestInit => ({
      ...init,
      headers: { ...(init.headers as Record<string, string>), Authorization: `Bearer ${bearer}` },
    });
    const response = await this.env.fetch(url, withToken(binding.token));
    if (response.status !== 401) return response;
    this.ensureBound(binding);
    const renewed = await this.env.session.refreshAccessToken();
    if (!renewed) return response;
    this.ensureBound(binding);
    binding.token = renewed;
    return this.env.fetch(url, withToken(renewed));
  }
}

/** The page's one engine. */
export const syncEngine = new SyncEngine();
