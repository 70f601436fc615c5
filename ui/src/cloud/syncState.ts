// What the engine keeps per account on this device between runs, in Web Storage: the pull cursor and the
// push watermarks; and the outbox of deletions older pages kept there.

import type { PendingDeletion, PendingDeletions } from "../model/document";
import { withPendingDeletions } from "../model/rules/pendingDeletions";
import { stampOf, type Stamp } from "../model/rules/stamps";
import { RECORD_LISTS, type JournalMark, type RecordList, type Tombstone } from "./wire";

export const PENDING_DELETIONS_PREFIX = "zembra_pending_deletions_";
const SYNC_STATE_PREFIX = "zembra_sync_state_";

/** What the engine keeps per account between runs. */
export interface AccountSyncState {
  /** The service's position after the last merged pull; absent means "everything". */
  cursor?: string;
  /** Highest stamp of this device's records the service acknowledged; absent means "push the whole document". */
  pushedThrough?: number;
  /** Newest journal entry time (ms) already pushed. */
  activitiesThrough?: number;
  /** The ids of the entries pushed at exactly `activitiesThrough`: a later entry of that millisecond still goes. */
  activitiesAtThrough?: string[];
}

/** The journal mark a stored state holds; nothing pushed yet when it holds none. */
export function journalMarkOf(state: AccountSyncState): JournalMark {
  return { through: state.activitiesThrough ?? 0, idsAtThrough: state.activitiesAtThrough ?? [] };
}

/** The stored state of an account's sync on this device; what cannot be read counts as absent. */
export function readSyncState(storage: Storage, accountId: string): AccountSyncState {
  try {
    const stored = JSON.parse(storage.getItem(SYNC_STATE_PREFIX + accountId) ?? "{}") as AccountSyncState;
    return {
      ...(typeof stored.cursor === "string" && { cursor: stored.cursor }),
      ...(Number.isFinite(stored.pushedThrough) && { pushedThrough: stored.pushedThrough }),
      ...(Number.isFinite(stored.activitiesThrough) && { activitiesThrough: stored.activitiesThrough }),
      ...(Array.isArray(stored.activitiesAtThrough) && {
        activitiesAtThrough: stored.activitiesAtThrough.filter((id) => typeof id === "string"),
      }),
    };
  } catch {
    return {};
  }
}

export function updateSyncState(storage: Storage, accountId: string, change: Partial<AccountSyncState>): void {
  storage.setItem(SYNC_STATE_PREFIX + accountId, JSON.stringify({ ...readSyncState(storage, accountId), ...change }));
}

/** The outbox older pages kept in Web Storage, as pending deletions; bare ids (older still) get `legacyStamp`. */
export function readStoredOutbox(text: string, legacyStamp: () => Stamp): PendingDeletions {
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
