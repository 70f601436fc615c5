// Stamps a local change: every record the change put (new or replaced), and the profile when its synced
// fields changed, gets one new stamp from the device's clock. Operations keep untouched records as the very
// same objects, so finding what to stamp costs a scan of references, never a map of the history.

import { listChangesBetween } from "../model/changes";
import type { ChangeStamp, LoadedDocument, Settings } from "../model/document";
import type { DeviceClock } from "./clock";

const STAMPED_LISTS = ["transactions", "categories", "goals", "plannedExpenses"] as const;

function profileChanged(before: Settings | undefined, after: Settings): boolean {
  return before?.currency !== after.currency || (before?.pinCode ?? null) !== (after.pinCode ?? null);
}

/** `after` with the records changed since `before` stamped; `after` itself when nothing needs a stamp. */
export function stampLocalChanges<T extends LoadedDocument>(before: LoadedDocument, after: T, device: DeviceClock): T {
  let stamp: Required<ChangeStamp> | null = null;
  const nextStamp = () => (stamp ??= { updatedAt: device.clock.next(), deviceId: device.deviceId });
  let stamped: T = after;
  for (const list of STAMPED_LISTS) {
    const records = after[list] as Array<{ id: string } & ChangeStamp> | undefined;
    const changes = listChangesBetween(before[list] as Array<{ id: string }> | undefined, records);
    if (!records || !changes?.put.length) continue;
    const next = records.slice();
    for (const { index } of changes.put) next[index] = { ...records[index], ...nextStamp() };
    stamped = { ...stamped, [list]: next };
  }
  if (after.settings && after.settings !== before.settings && profileChanged(before.settings, after.settings)) {
    stamped = { ...stamped, settings: { ...after.settings, ...nextStamp() } };
  }
  return stamped;
}
