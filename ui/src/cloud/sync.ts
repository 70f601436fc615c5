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

import type { LoadedDocument, PendingDeletions } from "../model/document";
import { dataDirForAccount } from "../model/rules/dataFolders";
import { countPendingDeletions, withoutAcknowledged, withPendingDeletions } from "../model/rules/pendingDeletions";
import type { CurrencyCode } from "../model/rules/currency";
import type { Stamp } from "../model/rules/stamps";
import { pageDeviceClock, type DeviceClock } from "./clock";
import { serviceBaseUrl } from "./config";
import { serviceFetch } from "./http";
import { accountCurrencyOf, adoptServiceStamps, applyPull } from "./merge";
import { LAST_SYNC_KEY, errorMessage, sessionClient, type SessionClient } from "./session";
import {
  PENDING_DELETIONS_PREFIX,
  journalMarkOf,
  readStoredOutbox,
  readSyncState,
  updateSyncState,
  type AccountSyncState,
} from "./syncState";
import type { UnpushedChanges } from "./unpushed";
import {
  RECORD_LISTS,
  buildPushBody,
  changedSince,
  isEmptyPush,
  laterJournalMark,
  newestRecordTime,
  pushedMarks,
  readRestamps,
  stampsIn,
  tombstoneBody,
  wholeDocumentBut,
  type PullAnswer,
  type Restamp,
} from "./wire";

export const NEEDS_SIGN_IN_MESSAGE = "Необходима авторизация";
export const PUSH_FAILED_MESSAGE = "Ошибка отправки данных на сервер";
export const SYNC_FAILED_MESSAGE = "Ошибка синхронизации";
export const SYNC_DONE_MESSAGE = "Синхронизация завершена";
export const FOREIGN_FOLDER_MESSAGE = "Папка данных не принадлежит вошедшему аккаунту";
export const ACCOUNT_CHANGED_MESSAGE = "Аккаунт сменился во время синхронизации";

/**
 * How a run ended. "stale": the merge was refused because the document changed after the run read it, and
 * the run must repeat; "pull-refused": the service answered the pull with a failure status.
 */
export type SyncReason =
  "done" | "needs-sign-in" | "foreign-folder" | "account-changed" | "stale" | "pull-refused" | "push-failed" | "failed";

export interface SyncResult {
  success: boolean;
  reason: SyncReason;
  message?: string;
  /** The document the run ended on (its merge, when it made one); present even if its push failed afterwards. */
  data?: LoadedDocument;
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
  /** Told the currency the account's devices chose whenever a pull brings the service's profile. */
  accountCurrency?(code: CurrencyCode): void;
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
    return readSyncState(this.env.localStorage(), accountId);
  }

  private updateState(accountId: string, change: Partial<AccountSyncState>): void {
    updateSyncState(this.env.localStorage(), accountId, change);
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
      if (pulled === "refused") return { success: false, reason: "pull-refused" };
      if (pulled === "stale") return { success: false, reason: "stale" };
      merged = pulled.document;
      // A merge that made a version of its own (goal tallies from both sides) sends it even on a pull.
      if ((push || pulled.ownVersions) && (await this.pushChanges(binding, merged, stampsIn(pulled.answer), document))) {
        const again = await this.pullAndMerge(binding, document);
        if (again === "stale") return { success: false, reason: "stale" };
        if (again !== "refused") merged = again.document;
      }
      this.ensureBound(binding);
      return { success: true, reason: "done", message: SYNC_DONE_MESSAGE, data: merged };
    } catch (error) {
      if (error instanceof AccountChanged) return { success: false, reason: "account-changed", message: ACCOUNT_CHANGED_MESSAGE };
      console.error(push ? "Sync error:" : "Pull sync error:", error);
      const message = errorMessage(error) || (error instanceof PushFailed ? PUSH_FAILED_MESSAGE : SYNC_FAILED_MESSAGE);
      // A run that fails after its merge was committed still answers the merged document.
      const reason = error instanceof PushFailed ? "push-failed" : "failed";
      return merged ? { success: false, reason, message, data: merged } : { success: false, reason, message };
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
  ): Promise<{ document: LoadedDocument; answer: PullAnswer; ownVersions: boolean } | "stale" | "refused"> {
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
    let ownVersions = false;
    const restamp = () => ((ownVersions = true), this.newStamp());
    const merged = applyPull(local, answer, nowMs, restamp);
    this.ensureBound(binding);
    // The account's first pull on this device commits even when nothing was merged, so the folder is
    // written: a folder that was never written holds no document yet.
    if ((merged !== local || !cursor) && !(await document.commit(merged, local))) return "stale";
    if (typeof answer.cursor === "string") this.updateState(binding.accountId, { cursor: answer.cursor });
    const accountCurrency = accountCurrencyOf(answer);
    if (accountCurrency) document.accountCurrency?.(accountCurrency);
    const serverTime = typeof answer.serverTimestamp === "number" ? answer.serverTimestamp : nowMs;
    this.env.localStorage().setItem(LAST_SYNC_KEY, String(serverTime));
    return { document: merged, answer, ownVersions };
  }

  /** Takes the account, its folder and its token once; the folder must be the signed-in account's own. */
  private async bind(folder: string | null | undefined): Promise<RunBinding | SyncResult> {
    const user = this.env.session.getStoredUser();
    if (!user?.id) return { success: false, reason: "needs-sign-in", message: NEEDS_SIGN_IN_MESSAGE };
    if (folder !== dataDirForAccount(user.id)) {
      // The shared folder, or another account's, must never reach this account on the service.
      console.warn("Sync refused:", `${folder ?? "no folder"} is not the folder of the signed-in account`);
      return { success: false, reason: "foreign-folder", message: FOREIGN_FOLDER_MESSAGE };
    }
    const token = await this.env.session.getValidAccessToken();
    if (!token) return { success: false, reason: "needs-sign-in", message: NEEDS_SIGN_IN_MESSAGE };
    if (this.env.session.getStoredUser()?.id !== user.id)
      return { success: false, reason: "account-changed", message: ACCOUNT_CHANGED_MESSAGE };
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
    folder: RunDocument,
  ): Promise<boolean> {
    const { unpushed } = folder;
    const state = this.readState(binding.accountId);
    const { deviceId } = this.env.deviceClock();
    const whole = state.pushedThrough === undefined;
    const selection = whole ? wholeDocumentBut(heldByService) : changedSince(deviceId, state.pushedThrough ?? 0, journalMarkOf(state));
    // The noted changes stand in for the document's lists, so the body follows the change; without notes
    // (the first push since the page started) the stamps of every record are scanned.
    const noted = whole ? undefined : unpushed?.lists();
    const body = buildPushBody(noted ? { ...document, ...noted } : document, this.env.now(), selection);
    if (!whole && isEmptyPush(body)) return false;
    const sentLists = Object.fromEntries(Object.entries(body).filter(([, list]) => whole || list.length > 0));
    // A large change (a statement import) goes in bounded requests, none of them refused or timed out for its
    // size. The marks move only once every part is taken; a part that fails leaves the whole change to be
    // sent again, and the parts already taken change nothing when they come twice.
    const restamps: Restamp[] = [];
    for (const part of pushParts(sentLists, PUSH_PART_RECORDS)) {
      const response = await this.authorizedFetch(binding, "/api/sync/push", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(part),
      });
      const answer = await readJsonOrEmpty(response);
      if (!response.ok) {
        throw new PushFailed(textField(answer, "error") ?? textField(answer, "message") ?? PUSH_FAILED_MESSAGE);
      }
      this.env.deviceClock().clock.observeServerTime(answer.serverTimestamp);
      this.ensureBound(binding);
      restamps.push(...readRestamps(answer.restamped));
    }
    // Before the notes are acknowledged: the versions it restamps are covered by this push.
    await this.commitWithRetries(folder, (current) => adoptServiceStamps(current, restamps, deviceId));
    const marks = pushedMarks(body, deviceId);
    const latest = this.readState(binding.accountId);
    const pushedThrough = Math.max(latest.pushedThrough ?? 0, marks.records);
    const journal = laterJournalMark(journalMarkOf(latest), marks.journal);
    this.updateState(binding.accountId, {
      pushedThrough,
      activitiesThrough: journal.through,
      activitiesAtThrough: [...journal.idsAtThrough],
    });
    unpushed?.acknowledged(pushedThrough, journal);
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
    let response: Response | undefined;
    try {
      // Taking back a large import deletes as many records as it added: sent in bounded parts too.
      for (const part of pushParts(tombstoneBody(pending), PUSH_PART_RECORDS)) {
        response = await this.authorizedFetch(binding, "/api/sync/push", {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify(part),
        });
        if (!response.ok) break;
      }
    } catch (error) {
      console.error("Failed to send pending deletions:", error);
      return;
    }
    if (!response) return;
    this.ensureBound(binding);
    const sendAgain = !response.ok && !refusesForGood(response.status);
    if (!response.ok) {
      console.warn(
        "Pending deletions:",
        `the service answered ${response.status}; ${sendAgain ? "they will be sent again" : "they are dropped"}`,
      );
    }
    if (!sendAgain) await this.drainDeletions(document, pending);
  }

  /** Removes the answered deletions from the document; deletions made meanwhile stay. */
  private async drainDeletions(document: RunDocument, answered: PendingDeletions): Promise<void> {
    // Still waiting after the retries: sending them again with the next run changes nothing on the service.
    await this.commitWithRetries(document, (current) => {
      const remaining = withoutAcknowledged(current.pendingDeletions, answered);
      return remaining === current.pendingDeletions ? current : { ...current, pendingDeletions: remaining };
    });
  }

  /** Commits `change` of the current document; `change` answers the document itself when there is nothing to do. */
  private async commitWithRetries(document: RunDocument, change: (current: LoadedDocument) => LoadedDocument): Promise<void> {
    // A change committed between read and commit makes the commit refuse; the next read includes it.
    for (let attempt = 0; attempt < 3; attempt += 1) {
      const current = document.read();
      if (!current) return;
      const changed = change(current);
      if (changed === current || (await document.commit(changed, current))) return;
    }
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

/** Records per push request: about a megabyte or two of JSON, far below what the service takes in one. */
export const PUSH_PART_RECORDS = 5_000;

/**
 * The lists of a push body cut into requests of at most `size` records each, in list order. The first part
 * carries every list the body names (empty ones too), so a whole push still tells the service of each.
 */
export function pushParts(lists: Record<string, unknown[]>, size: number): Array<Record<string, unknown[]>> {
  const parts: Array<Record<string, unknown[]>> = [Object.fromEntries(Object.keys(lists).map((name) => [name, []]))];
  let room = size;
  for (const [name, records] of Object.entries(lists)) {
    for (let start = 0; start < records.length;) {
      if (room === 0) {
        parts.push({});
        room = size;
      }
      const taken = records.slice(start, start + room);
      const part = parts[parts.length - 1];
      part[name] = [...(part[name] ?? []), ...taken];
      start += taken.length;
      room -= taken.length;
    }
  }
  return parts;
}

/** The page's one engine. */
export const syncEngine = new SyncEngine();
