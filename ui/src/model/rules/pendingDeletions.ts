// Deletions made on this device that the service has not acknowledged yet, as the document keeps them.

import { SYNCED_LISTS, type PendingDeletion, type PendingDeletions, type SyncedList } from "../document";
import { compareStamps, type Stamp } from "./stamps";

/** `pending` with deletions of one list added; of two deletions of one record the later stays. */
export function withPendingDeletions(pending: PendingDeletions | undefined, list: SyncedList, added: PendingDeletion[]): PendingDeletions {
  const byId = new Map((pending?.[list] ?? []).map((deletion) => [deletion.id, deletion]));
  for (const deletion of added) {
    const held = byId.get(deletion.id);
    if (!held || compareStamps(deletion, held) > 0) byId.set(deletion.id, deletion);
  }
  return { ...pending, [list]: [...byId.values()] };
}

/** `pending` without the deletions the service acknowledged; those made again since then stay. The same object when none went. */
export function withoutAcknowledged(pending: PendingDeletions | undefined, acknowledged: PendingDeletions): PendingDeletions | undefined {
  if (!pending) return pending;
  let remaining = pending;
  for (const list of SYNCED_LISTS) {
    const sent = new Map((acknowledged[list] ?? []).map((deletion) => [deletion.id, deletion]));
    const entries = pending[list];
    if (!entries || sent.size === 0) continue;
    const kept = entries.filter((deletion) => {
      const sentVersion = sent.get(deletion.id);
      return !sentVersion || compareStamps(deletion, sentVersion) > 0;
    });
    if (kept.length !== entries.length) remaining = { ...remaining, [list]: kept };
  }
  return remaining;
}

export function countPendingDeletions(pending: PendingDeletions | undefined): number {
  return SYNCED_LISTS.reduce((sum, list) => sum + (pending?.[list]?.length ?? 0), 0);
}

/** The stamp of each record's pending deletion, by id. */
export function pendingDeletionStamps(pending: PendingDeletions | undefined): Map<string, Stamp> {
  return new Map(SYNCED_LISTS.flatMap((list) => (pending?.[list] ?? []).map((deletion) => [deletion.id, deletion] as const)));
}
