// The cloud side as the store uses it: the account session, the run queue of syncs, deletions on the
// service and the live channel.
//
// Error convention of the cloud layer: a call whose failure the page must tell apart answers a
// CloudResult, a discriminated union with a stable code (`signIn`); background notices (deletions, the
// wipe) reject and the store only logs them; sync runs answer their SyncResult record.

import type { LoadedDocument, ZembraDocument } from "../model/document";
import { pageDeviceClock, type DeviceClock } from "./clock";
import { liveSyncChannel } from "./live";
import { CANCELED_MESSAGE, SIGN_IN_TIMEOUT_MESSAGE, clearAuthSession, errorMessage, getStoredUser, loginWithGoogle, type User } from "./session";
import * as sync from "./sync";
import { SyncQueue } from "./syncQueue";

export type CloudErrorCode = "canceled" | "timeout" | "failed";

export interface CloudError {
  code: CloudErrorCode;
  /** The service's or client's own text, for the log; views show a text of their own per code. */
  message: string;
}

export type CloudResult<T> = { ok: true; value: T } | { ok: false; error: CloudError };

/** The run queue of full syncs and pulls, as the store uses it. */
export type SyncRuns = Pick<SyncQueue, "noteSaveStarted" | "requestFullSync" | "requestPull">;

export interface CloudClient {
  getStoredUser(): User | null;
  /** Browser sign-in; the session is stored when it succeeds. */
  signIn(signal?: AbortSignal): Promise<CloudResult<User>>;
  clearAuthSession(): Promise<void>;
  /** The store's one run queue; `deliver` receives each merged document while it is still the newest. */
  createSyncRuns(deliver: (folder: string, document: LoadedDocument) => void): SyncRuns;
  deleteTransactionOnServer(id: string): Promise<void>;
  deleteCategoryOnServer(id: string): Promise<void>;
  deleteGoalOnServer(id: string): Promise<void>;
  deletePlannedExpenseOnServer(id: string): Promise<void>;
  wipeServerData(document: ZembraDocument): Promise<void>;
  /** Calls the listener on every change notice of the live channel; returns the unsubscribe. */
  subscribeLive(listener: () => void): () => void;
  /** This installation's id and clock, which stamp every local change (the sync engine uses the same). */
  deviceClock(): DeviceClock;
}

/** The one place where the session client's thrown texts become codes. */
export function cloudErrorOf(error: unknown): CloudError {
  const message = errorMessage(error);
  if (message === CANCELED_MESSAGE) return { code: "canceled", message };
  if (message === SIGN_IN_TIMEOUT_MESSAGE) return { code: "timeout", message };
  return { code: "failed", message };
}

export async function signIn(signal?: AbortSignal): Promise<CloudResult<User>> {
  try {
    return { ok: true, value: await loginWithGoogle(undefined, true, signal) };
  } catch (error) {
    return { ok: false, error: cloudErrorOf(error) };
  }
}

export function cloudClient(): CloudClient {
  return {
    getStoredUser,
    signIn,
    clearAuthSession,
    createSyncRuns: (deliver) => new SyncQueue({ deliver }),
    deleteTransactionOnServer: (id) => sync.deleteTransactionOnServer(id),
    deleteCategoryOnServer: (id) => sync.deleteCategoryOnServer(id),
    deleteGoalOnServer: (id) => sync.deleteGoalOnServer(id),
    deletePlannedExpenseOnServer: (id) => sync.deletePlannedExpenseOnServer(id),
    wipeServerData: (document) => sync.wipeServerData(document),
    subscribeLive: (listener) => liveSyncChannel.subscribe(listener),
    deviceClock: pageDeviceClock,
  };
}
