// Stamps a local change: every record the change put (new or replaced), and the profile when its synced
// fields changed, gets one new stamp from the device's clock. Operations keep untouched records as the very
// same objects, so finding what to stamp costs a scan of references, never a map of the history.
//
// In a folder that syncs, every record the change removed gets a pending deletion with that same stamp, in
// the same document: the deletion and its tombstone are written together, and the sync engine sends and
// drains them.

import { listChangesBetween } from "../model/changes";
import { SYNCED_LISTS, type ChangeStamp, type LoadedDocument, type Settings } from "../model/document";
import { withPendingDeletions } from "../model/rules/pendingDeletions";
import type { DeviceClock } from "./clock";

function profileChanged(before: Settings | undefined, after: Settings): boolean {
  return before?.currency !== after.currency || (before?.pinCode ?? null) !== (after.pinCode ?? null);
}

function withoutFieldsStamp<T extends object>(record: T): T {
  if (!("fieldsStamp" in record)) return record;
  const { fieldsStamp: _joined, ...rest } = record as T & { fieldsStamp?: unknown };
  return rest as T;
}

/**
 * `after` with the records changed since `before` stamped; `after` itself when nothing needs a stamp.
 * With `recordDeletions`, removed records are added to the document's pending deletions.
 */
export function stampLocalChanges<T extends LoadedDocument>(
  before: LoadedDocument,
  after: T,
  device: DeviceClock,
  recordDeletions = false,
): T {
  let stamp: Required<ChangeStamp> | null = null;
  const nextStamp = () => (stamp ??= { updatedAt: device.clock.next(), deviceId: device.deviceId });
  let stamped: T = after;
  // A change that rebuilds the document (a reset) still keeps what was waiting to be sent.
  let pending = after.pendingDeletions ?? before.pendingDeletions;
  for (const list of SYNCED_LISTS) {
    const records = after[list] as Array<{ id: string } & ChangeStamp> | undefined;
    const changes = listChangesBetween(before[list] as Array<{ id: string }> | undefined, records);
    if (!changes) continue;
    if (recordDeletions && changes.removed.length) {
      pending = withPendingDeletions(
        pending,
        list,
        changes.removed.map((id) => ({ id, ...nextStamp() })),
      );
    }
    if (!records || !changes.put.length) continue;
    const next = records.slice();
    // A local change is a real edit: its fields are as new as its stamp, whatever join it was made on.
    for (const { index } of changes.put) next[index] = { ...withoutFieldsStamp(records[index]), ...nextStamp() };
    stamped = { ...stamped, [list]: next };
  }
  // The journal's push mark orders entries by their time: an entry made after the wall clock was set back
  // would sort before what was already sent and never go. The device's clock never runs back.
  const journal = listChangesBetween(before.activities, after.activities);
  if (journal?.put.length) {
    const entries = after.activities.slice();
    const timestamp = new Date(nextStamp().updatedAt).toISOString();
    for (const { index } of journal.put) entries[index] = { ...entries[index], timestamp };
    stamped = { ...stamped, activities: entries };
  }
  if (pending !== after.pendingDeletions) stamped = { ...stamped, pendingDeletions: pending };
  if (after.settings && after.settings !== before.settings && profileChanged(before.settings, after.settings)) {
    stamped = { ...stamped, settings: { ...after.settings, ...nextStamp() } };
  }
  return stamped;
}
