// The sync engine: tombstone and wipe pushes, the full push of the whole document followed by a pull, and
// the merge of pulled records into the local document.
//
// Deletions are kept in an outbox (per account, in Web Storage) from the moment they are asked for until
// the service has accepted them (or refused them in a way no retry can change), and every full sync and pull sends the outbox first. So a deletion always
// reaches the service before the next full push, survives a passing network failure, and a record whose
// deletion is still waiting is never merged back from a pull. With no session nothing is kept.

import * as documentFiles from "./documentFiles";
import type {
  Category,
  Goal,
  LoadedDocument,
  PlannedExpense,
  Settings,
  Transaction,
  TransactionType,
  CategoryType,
} from "../model/document";
import { serviceBaseUrl } from "./config";
import { serviceFetch } from "./http";
import { LAST_SYNC_KEY, errorMessage, sessionClient, type SessionClient } from "./session";

export const NEEDS_SIGN_IN_MESSAGE = "Необходима авторизация";
export const PUSH_FAILED_MESSAGE = "Ошибка отправки данных на сервер";
export const SYNC_FAILED_MESSAGE = "Ошибка синхронизации";
export const SYNC_DONE_MESSAGE = "Синхронизация завершена";
export const DEFAULT_PROFILE_ID = "default";
const DEFAULT_FOLDER = "default";
const PENDING_DELETIONS_PREFIX = "zembra_pending_deletions_";

export interface SyncResult {
  success: boolean;
  message?: string;
  data?: LoadedDocument;
  /** The merged document was not written because a save happened after the pull read the document. */
  stale?: boolean;
}

/** Lets the run queue veto writing a pull's merged document when a newer save exists. */
export interface CommitGuard {
  /** Called right before the pull reads the local document it merges into. */
  beforeLoad(): void;
  /** Called right before the merged document would be written; false keeps it from being written. */
  mayCommit(): boolean;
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
}

export interface PullAnswer {
  transactions?: ServerRecord[];
  categories?: ServerRecord[];
  goals?: ServerRecord[];
  plannedExpenses?: ServerRecord[];
  profiles?: ServerRecord[];
  serverTimestamp?: number;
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

// ---- Full push body ----------------------------------------------------------------------------------

export function makeTombstone(id: string, nowMs: number, profileId = DEFAULT_PROFILE_ID): Tombstone {
  return { id, profileId, isDeleted: true, updatedAt: nowMs };
}

/** The whole document in the service's shapes; `nowMs` is taken once by the caller. */
export function buildPushBody(document: LoadedDocument, nowMs: number) {
  const profileId = DEFAULT_PROFILE_ID;
  const settings: Partial<Settings> = document.settings ?? {};
  return {
    profiles: [
      {
        id: DEFAULT_PROFILE_ID,
        name: "Account",
        icon: "account_circle",
        color: "#A8C7FA",
        currency: settings.currency || "RUB",
        pinCode: settings.pinCode ?? null,
        createdAt: nowMs,
        updatedAt: nowMs,
      },
    ],
    transactions: (document.transactions ?? []).map((transaction) => ({
      id: transaction.id,
      profileId,
      type: transaction.type,
      amount: numberOrNull(transaction.amount),
      categoryId: transaction.categoryId ?? null,
      goalId: transaction.goalId ?? null,
      date: transaction.date,
      description: transaction.description ?? "",
      createdAt: msOf(transaction.createdAt, nowMs),
      updatedAt: nowMs,
    })),
    categories: (document.categories ?? []).map((category) => {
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
        updatedAt: category.updatedAt == null ? nowMs : numberOrNull(category.updatedAt),
      };
    }),
    goals: (document.goals ?? []).map((goal) => ({
      id: goal.id,
      profileId,
      name: goal.name,
      icon: goal.icon,
      color: goal.color,
      targetAmount: numberOrNull(goal.targetAmount),
      currentAmount: goal.currentAmount == null ? 0 : numberOrNull(goal.currentAmount),
      completedAt: goal.completedAt ?? null,
      isFavorite: false,
      createdAt: msOf(goal.createdAt, nowMs),
      updatedAt: nowMs,
    })),
    plannedExpenses: (document.plannedExpenses ?? []).map((planned) => ({
      id: planned.id,
      profileId,
      name: planned.title,
      amount: numberOrNull(planned.amount),
      categoryId: planned.categoryId ?? null,
      dueDate: planned.date,
      isPaid: false,
      isRecurring: false,
      createdAt: msOf(planned.createdAt, nowMs),
      updatedAt: nowMs,
    })),
    activityLogs: (document.activities ?? []).map((entry) => {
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

// ---- Merge rules -------------------------------------------------------------------------------------

/**
 * Local records keyed by id in local order; each server record in turn deletes (isDeleted), replaces in
 * place, or appends. A later server record with the same id wins and sees the earlier one as the old record.
 */
function mergeById<T extends { id: string }>(
  local: T[],
  server: ServerRecord[],
  convert: (record: ServerRecord, old: T | undefined) => T,
): T[] {
  const byId = new Map<string, T>();
  for (const record of local) byId.set(record.id, record);
  for (const record of server) {
    if (isMissing(record?.id)) continue;
    const id = String(record.id);
    if (record.isDeleted) byId.delete(id);
    else byId.set(id, convert(record, byId.get(id)));
  }
  return [...byId.values()];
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
    };
  });
}

/** The server's limit counts only when it reads as a number above 0; `budget` stands in for a missing one. */
function serverLimit(record: ServerRecord): number | null {
  const raw = record.monthlyLimit === undefined || record.monthlyLimit === null ? record.budget : record.monthlyLimit;
  const limit = numberOrNull(raw);
  return raw !== undefined && limit !== null && limit > 0 ? limit : null;
}

export function mergeCategories(local: Category[], server: ServerRecord[], nowMs = Date.now()): Category[] {
  return mergeById(local, server, (record, old) => {
    const oldUpdatedAt = numberOrNull(old?.updatedAt) ?? 0;
    const serverUpdatedAt = typeof record.updatedAt === "number" && Number.isFinite(record.updatedAt) ? record.updatedAt : 0;
    const oldLimit = old?.monthlyLimit;
    const keptLimit =
      typeof oldLimit === "number" && oldLimit > 0 && oldUpdatedAt >= serverUpdatedAt ? oldLimit : null;
    return {
      id: String(record.id),
      type: firstPresent<CategoryType>(record.type, old?.type, "expense"),
      name: firstPresent<string>(record.name, old?.name, ""),
      icon: firstPresent<string>(record.icon, old?.icon, "shopping_basket"),
      color: firstPresent<string>(record.color, old?.color, "#A8C7FA"),
      monthlyLimit: serverLimit(record) ?? keptLimit,
      updatedAt: Math.max(oldUpdatedAt, serverUpdatedAt, nowMs),
    };
  });
}

function completedAtOf(value: unknown): string | null {
  if (isMissing(value) || value === 0) return null;
  if (typeof value === "number") return new Date(value).toISOString();
  return typeof value === "string" ? value : null;
}

export function mergeGoals(local: Goal[], server: ServerRecord[], nowMs = Date.now()): Goal[] {
  return mergeById(local, server, (record) => ({
    id: String(record.id),
    name: record.name as string,
    targetAmount: Number(record.targetAmount),
    currentAmount: isMissing(record.currentAmount) ? 0 : Number(record.currentAmount),
    icon: record.icon as string,
    color: record.color as string,
    createdAt: toIsoTime(record.createdAt, nowMs),
    completedAt: completedAtOf(record.completedAt),
  }));
}

export function mergePlannedExpenses(
  local: PlannedExpense[],
  server: ServerRecord[],
  nowMs = Date.now(),
): PlannedExpense[] {
  return mergeById(local, server, (record) => {
    const categoryId = optionalId(record.categoryId);
    return {
      id: String(record.id),
      title: String(firstPresent(record.name, record.title, "")),
      amount: Number(record.amount),
      date: String(firstPresent(record.dueDate, record.date, "")),
      ...(categoryId !== undefined && { categoryId }),
      createdAt: toIsoTime(record.createdAt, nowMs),
    };
  });
}

/**
 * The PIN a pull applies: from the "default" profile, else the first. Undefined when the answer says
 * nothing about it; null clears the local PIN.
 */
export function pulledPin(profiles: unknown): string | null | undefined {
  if (!Array.isArray(profiles)) return undefined;
  const profile = (profiles.find((entry) => entry?.id === DEFAULT_PROFILE_ID) ?? profiles[0]) as
    | ServerRecord
    | undefined;
  if (typeof profile !== "object" || profile === null || !("pinCode" in profile)) return undefined;
  const pin = profile.pinCode === null || profile.pinCode === undefined ? "" : String(profile.pinCode).trim();
  return pin.length === 4 ? pin : null;
}

function serverList(value: unknown, skippedIds: ReadonlySet<string>): ServerRecord[] {
  if (!Array.isArray(value)) return [];
  return value.filter((record) => !skippedIds.has(String(record?.id)));
}

/**
 * The local document with a pull answer merged in. Records whose deletion has not reached the service yet
 * (`pendingDeletions`) are not taken from the answer. Everything but the four lists and the PIN stays local.
 */
export function applyPull(
  local: LoadedDocument,
  answer: PullAnswer,
  nowMs: number,
  pendingDeletions: ReadonlySet<string> = new Set(),
): LoadedDocument {
  const merged: LoadedDocument = { ...local };
  const transactions = serverList(answer.transactions, pendingDeletions);
  if (transactions.length) merged.transactions = mergeTransactions(local.transactions ?? [], transactions, nowMs);
  const categories = serverList(answer.categories, pendingDeletions);
  if (categories.length) merged.categories = mergeCategories(local.categories ?? [], categories, nowMs);
  const goals = serverList(answer.goals, pendingDeletions);
  if (goals.length) merged.goals = mergeGoals(local.goals ?? [], goals, nowMs);
  const planned = serverList(answer.plannedExpenses, pendingDeletions);
  if (planned.length) merged.plannedExpenses = mergePlannedExpenses(local.plannedExpenses ?? [], planned, nowMs);
  const pin = pulledPin(answer.profiles);
  if (pin !== undefined && local.settings) merged.settings = { ...local.settings, pinCode: pin };
  return merged;
}

// ---- Deletions waiting for the service ---------------------------------------------------------------

type DeletionIds = Record<RecordList, string[]>;

function noDeletions(): DeletionIds {
  return { transactions: [], categories: [], goals: [], plannedExpenses: [] };
}

function addDeletions(into: DeletionIds, added: Partial<DeletionIds>): DeletionIds {
  const result = noDeletions();
  for (const list of RECORD_LISTS) result[list] = [...new Set([...into[list], ...(added[list] ?? [])])];
  return result;
}

function countDeletions(ids: DeletionIds): number {
  return RECORD_LISTS.reduce((sum, list) => sum + ids[list].length, 0);
}

/** The push body of tombstones: only the lists that hold some, or all four for a wipe. */
export function tombstoneBody(ids: DeletionIds, nowMs: number, profileId: string, allLists: boolean) {
  const body: Partial<Record<RecordList, Tombstone[]>> = {};
  for (const list of RECORD_LISTS) {
    if (allLists || ids[list].length) body[list] = ids[list].map((id) => makeTombstone(id, nowMs, profileId));
  }
  return body;
}

// ---- The engine --------------------------------------------------------------------------------------

export interface SyncEnvironment {
  session: Pick<SessionClient, "getValidAccessToken" | "refreshAccessToken" | "getStoredUser">;
  loadDocument(folder: string): Promise<LoadedDocument>;
  saveDocument(document: LoadedDocument, folder: string): Promise<unknown>;
  fetch: typeof fetch;
  serviceBaseUrl(): string;
  localStorage(): Storage;
  now(): number;
}

function defaultEnvironment(): SyncEnvironment {
  return {
    session: sessionClient,
    loadDocument: documentFiles.loadDocument,
    saveDocument: documentFiles.saveDocument,
    fetch: serviceFetch,
    serviceBaseUrl,
    localStorage: () => localStorage,
    now: () => Date.now(),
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

export class SyncEngine {
  private readonly env: SyncEnvironment;
  /** Deletion pushes run one after another, and full syncs and pulls wait for those already asked for. */
  private deletionChain: Promise<unknown> = Promise.resolve();

  constructor(environment: Partial<SyncEnvironment> = {}) {
    this.env = { ...defaultEnvironment(), ...environment };
  }

  deleteTransactionOnServer(id: string, profileId = DEFAULT_PROFILE_ID): Promise<void> {
    return this.deleteOnServer("transactions", id, profileId, "deleteTransactionOnServer error:");
  }

  deleteCategoryOnServer(id: string, profileId = DEFAULT_PROFILE_ID): Promise<void> {
    return this.deleteOnServer("categories", id, profileId, "deleteCategoryOnServer error:");
  }

  deleteGoalOnServer(id: string, profileId = DEFAULT_PROFILE_ID): Promise<void> {
    return this.deleteOnServer("goals", id, profileId, "deleteGoalOnServer error:");
  }

  deletePlannedExpenseOnServer(id: string, profileId = DEFAULT_PROFILE_ID): Promise<void> {
    return this.deleteOnServer("plannedExpenses", id, profileId, "deletePlannedExpenseOnServer error:");
  }

  /** Deletes every record of the document on the service (activity logs stay). */
  wipeServerData(document: LoadedDocument, profileId = DEFAULT_PROFILE_ID): Promise<void> {
    const ids: DeletionIds = {
      transactions: (document.transactions ?? []).map((record) => record.id),
      categories: (document.categories ?? []).map((record) => record.id),
      goals: (document.goals ?? []).map((record) => record.id),
      plannedExpenses: (document.plannedExpenses ?? []).map((record) => record.id),
    };
    return this.chainDeletion(async () => {
      const answered = await this.pushDeletions(ids, profileId, true, "wipeServerData error:");
      if (answered) this.env.localStorage().setItem(LAST_SYNC_KEY, String(this.env.now()));
    });
  }

  /** Full sync: sends waiting deletions, pushes the whole local document, then pulls and merges. */
  async syncWithServer(folder?: string | null, guard?: CommitGuard): Promise<SyncResult> {
    const token = await this.env.session.getValidAccessToken();
    if (!token) return { success: false, message: NEEDS_SIGN_IN_MESSAGE };
    try {
      await this.sendWaitingDeletions();
      const dataDir = folder || DEFAULT_FOLDER;
      const nowMs = this.env.now();
      const local = await this.env.loadDocument(dataDir);
      const body = JSON.stringify(buildPushBody(local, nowMs));
      const response = await this.authorizedFetch(token, "/api/sync/push", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body,
      });
      if (!response.ok) {
        const answer = await readJsonOrEmpty(response);
        throw new Error(textField(answer, "error") ?? textField(answer, "message") ?? PUSH_FAILED_MESSAGE);
      }
      return await this.pullFromServer(folder, guard);
    } catch (error) {
      console.error("Sync error:", error);
      return { success: false, message: errorMessage(error) || SYNC_FAILED_MESSAGE };
    }
  }

  /** Pull: sends waiting deletions, fetches the service's records and merges them into the local document. */
  async pullFromServer(folder?: string | null, guard?: CommitGuard): Promise<SyncResult> {
    const token = await this.env.session.getValidAccessToken();
    if (!token) return { success: false, message: NEEDS_SIGN_IN_MESSAGE };
    const dataDir = folder || DEFAULT_FOLDER;
    try {
      await this.sendWaitingDeletions();
      const response = await this.authorizedFetch(token, "/api/sync/pull", { method: "GET" });
      if (!response.ok) return { success: false, data: await this.env.loadDocument(dataDir) };
      const answer = (await response.json()) as PullAnswer;
      const nowMs = this.env.now();
      guard?.beforeLoad();
      const local = await this.env.loadDocument(dataDir);
      const merged = applyPull(local, answer ?? {}, nowMs, this.waitingDeletionIds());
      if (guard && !guard.mayCommit()) return { success: false, stale: true };
      await this.env.saveDocument(merged, dataDir);
      const serverTime = typeof answer?.serverTimestamp === "number" ? answer.serverTimestamp : nowMs;
      this.env.localStorage().setItem(LAST_SYNC_KEY, String(serverTime));
      return { success: true, message: SYNC_DONE_MESSAGE, data: merged };
    } catch (error) {
      console.error("Pull sync error:", error);
      return { success: false, message: errorMessage(error) || SYNC_FAILED_MESSAGE, data: await this.loadQuietly(dataDir) };
    }
  }

  private deleteOnServer(list: RecordList, id: string, profileId: string, logPrefix: string): Promise<void> {
    return this.chainDeletion(async () => {
      await this.pushDeletions({ ...noDeletions(), [list]: [id] }, profileId, false, logPrefix);
    });
  }

  private chainDeletion(task: () => Promise<void>): Promise<void> {
    const run = this.deletionChain.then(task, task);
    this.deletionChain = run.catch(() => undefined);
    return run;
  }

  /** Waits for deletion pushes already asked for, then resends any still waiting. */
  private sendWaitingDeletions(): Promise<void> {
    return this.chainDeletion(async () => {
      if (countDeletions(this.readWaiting()) === 0) return;
      await this.pushDeletions(noDeletions(), DEFAULT_PROFILE_ID, false, "Failed to send waiting deletions:");
    });
  }

  /**
   * Pushes the given tombstones together with those still waiting. They are remembered first and forgotten
   * only when the service accepts them. Resolves true when the service answered at all; never rejects.
   */
  private async pushDeletions(
    added: DeletionIds,
    profileId: string,
    allLists: boolean,
    logPrefix: string,
  ): Promise<boolean> {
    const token = await this.env.session.getValidAccessToken();
    if (!token) return false;
    const ids = addDeletions(this.readWaiting(), added);
    this.writeWaiting(ids);
    try {
      const response = await this.env.fetch(`${this.env.serviceBaseUrl()}/api/sync/push`, {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
        body: JSON.stringify(tombstoneBody(ids, this.env.now(), profileId, allLists)),
      });
      const sendAgain = !response.ok && !refusesForGood(response.status);
      if (!sendAgain) this.writeWaiting(noDeletions());
      if (!response.ok) {
        const outcome = sendAgain ? "the deletion will be sent again" : "the deletion is dropped";
        console.warn(logPrefix, `the service answered ${response.status}; ${outcome}`);
      }
      return true;
    } catch (error) {
      console.error(logPrefix, error);
      return false;
    }
  }

  private waitingKey(): string | null {
    const user = this.env.session.getStoredUser();
    return user?.id ? PENDING_DELETIONS_PREFIX + user.id : null;
  }

  private readWaiting(): DeletionIds {
    const key = this.waitingKey();
    const text = key ? this.env.localStorage().getItem(key) : null;
    if (!text) return noDeletions();
    try {
      const stored = JSON.parse(text) as Partial<DeletionIds>;
      const ids = noDeletions();
      for (const list of RECORD_LISTS) {
        if (Array.isArray(stored[list])) ids[list] = stored[list].filter((id) => typeof id === "string");
      }
      return ids;
    } catch {
      return noDeletions();
    }
  }

  private writeWaiting(ids: DeletionIds): void {
    const key = this.waitingKey();
    if (!key) return;
    if (countDeletions(ids) === 0) this.env.localStorage().removeItem(key);
    else this.env.localStorage().setItem(key, JSON.stringify(ids));
  }

  private waitingDeletionIds(): Set<string> {
    const ids = this.readWaiting();
    return new Set(RECORD_LISTS.flatMap((list) => ids[list]));
  }

  /** One request with the bearer token; a 401 is answered by one refresh and one repeat. */
  private async authorizedFetch(token: string, path: string, init: RequestInit): Promise<Response> {
    const url = `${this.env.serviceBaseUrl()}${path}`;
    const withToken = (bearer: string): RequestInit => ({
      ...init,
      headers: { ...(init.headers as Record<string, string>), Authorization: `Bearer ${bearer}` },
    });
    const response = await this.env.fetch(url, withToken(token));
    if (response.status !== 401) return response;
    const renewed = await this.env.session.refreshAccessToken();
    return renewed ? this.env.fetch(url, withToken(renewed)) : response;
  }

  private async loadQuietly(dataDir: string): Promise<LoadedDocument | undefined> {
    try {
      return await this.env.loadDocument(dataDir);
    } catch {
      return undefined;
    }
  }
}

/** The page's one engine. */
export const syncEngine = new SyncEngine();

export const deleteTransactionOnServer = (id: string, profileId?: string) =>
  syncEngine.deleteTransactionOnServer(id, profileId);
export const deleteCategoryOnServer = (id: string, profileId?: string) => syncEngine.deleteCategoryOnServer(id, profileId);
export const deleteGoalOnServer = (id: string, profileId?: string) => syncEngine.deleteGoalOnServer(id, profileId);
export const deletePlannedExpenseOnServer = (id: string, profileId?: string) =>
  syncEngine.deletePlannedExpenseOnServer(id, profileId);
export const wipeServerData = (document: LoadedDocument, profileId?: string) =>
  syncEngine.wipeServerData(document, profileId);
export const pullFromServer = (folder?: string | null) => syncEngine.pullFromServer(folder);
export const syncWithServer = (folder?: string | null) => syncEngine.syncWithServer(folder);
