// Stamps a local change: every record the change touched, and the profile when its synced fields changed,
// gets one new stamp from the device's clock. Records are compared by identity first (operations copy only
// what they change), then by content, so a rewritten but equal record keeps the stamp it had.

import type { ChangeStamp, LoadedDocument, Settings } from "../finance/document";
import type { DeviceClock } from "./clock";

const STAMPED_LISTS = ["transactions", "categories", "goals", "plannedExpenses"] as const;

function sameContent(a: object, b: object): boolean {
  const left = a as Record<string, unknown>;
  const right = b as Record<string, unknown>;
  const keys = new Set([...Object.keys(left), ...Object.keys(right)]);
  keys.delete("updatedAt");
  keys.delete("deviceId");
  for (const key of keys) if (left[key] !== right[key]) return false;
  return true;
}

function profileChanged(before: Settings | undefined, after: Settings): boolean {
  return before?.currency !== after.currency || (before?.pinCode ?? null) !== (after.pinCode ?? null);
}

/** `after` with the records changed since `before` stamped; `after` itself when nothing needs a stamp. */
export function stampLocalChanges<T extends LoadedDocument>(before: LoadedDocument, after: T, device: DeviceClock): T {
  let stamp: Required<ChangeStamp> | null = null;
  const nextStamp = () => (stamp ??= { updatedAt: device.clock.next(), deviceId: device.deviceId });
  const stamped: T = { ...after };
  let changed = false;
  for (const list of STAMPED_LISTS) {
    const records = after[list] as Array<{ id: string } & ChangeStamp> | undefined;
    const previous = before[list] as Array<{ id: string } & ChangeStamp> | undefined;
    if (!records || records === previous) continue;
    const previousById = new Map((previous ?? []).map((record) => [record.id, record]));
    let listChanged = false;
    const next = records.map((record) => {
      const old = previousById.get(record.id);
      if (old === record) return record;
      listChanged = true;
      if (old && sameContent(old, record)) return { ...record, updatedAt: old.updatedAt, deviceId: old.deviceId };
      return { ...record, ...nextStamp() };
    });
    if (listChanged) {
      (stamped as Record<string, unknown>)[list] = next;
      changed = true;
    }
  }
  if (after.settings && after.settings !== before.settings && profileChanged(before.settings, after.settings)) {
    stamped.settings = { ...after.settings, ...nextStamp() };
    changed = true;
  }
  return changed ? stamped : after;
}
