// The cloud side as the store uses it: the account session, the run queue of syncs (which also send the
// document's pending deletions) and the live channel.
//
// Error convention of the cloud layer: a call whose failure the page must tell apart answers a
// CloudResult, a discriminated union with a stable code (`signIn`); sync runs answer their SyncResult
// record.

import { pageDeviceClock, type DeviceClock } from "./clock";
import { liveSyncChannel } from "./live";
import {
  CANCELED_MESSAGE,
  SIGN_IN_TIMEOUT_MESSAGE,
  errorMessage,
  getStoredUser,
  loginWithGoogle,
  onSessionEnded,
  signInMethods,
  signOut,
  type SignInMethods,
  type User,
} from "./session";
import type { RunDocument } from "./sync";
import { SyncQueue } from "./syncQueue";

export type CloudErrorCode = "canceled" | "timeout" | "failed";

export interface CloudError {
  code: CloudErrorCode;
  /** The service's or client's own text, for the log; views show a text of their own per code. */
  message: string;
}

export type CloudResult<T> = { ok: true; value: T } | { ok: false; error: CloudError };

/** The run queue of full syncs and pulls, as the store uses it. */
export type SyncRuns = Pick<SyncQueue, "requestFullSync" | "requestPull">;

export interface CloudClient {
  getStoredUser(): User | null;
  /** Browser sign-in; the session is stored when it succeeds. */
  signIn(signal?: AbortSignal): Promise<CloudResult<User>>;
  /** Signs this device out: the service revokes its tokens (when reachable), then the session is forgotten here. */
  clearAuthSession(): Promise<void>;
  /** How the service signs people in; absent or failing: its own accounts. */
  signInMethods?(): Promise<SignInMethods>;
  /** Calls the listener when the service ended this device's session and it was forgotten; returns the unsubscribe. */
  subscribeSessionEnded?(listener: () => void): () => void;
  /** The store's one run queue; runs read a folder's document from `documentOf` and commit their merges there. */
  createSyncRuns(documentOf: (folder: string) => RunDocument): SyncRuns;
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
    clearAuthSession: signOut,
    signInMethods,
    subscribeSessionEnded: onSessionEnded,
    createSyncRuns: (documentOf) => new SyncQueue({ documentOf }),
    subscribeLive: (listener) => liveSyncChannel.subscribe(listener),
    deviceClock: pageDeviceClock,
  };
}
