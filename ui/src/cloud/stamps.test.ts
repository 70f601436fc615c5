import { describe, expect, test } from "vitest";
import type { Activity, ZembraDocument } from "../model/document";
import { memoryStorage } from "../../tests/support/memoryStorage";
import { HybridClock } from "./clock";
import { stampLocalChanges } from "./stamps";

const device = () => ({ deviceId: "laptop", clock: new HybridClock(memoryStorage(), () => 5000) });

const before: ZembraDocument = {
  settings: { initialBalance: 0, currency: "RUB", pinCode: null, updatedAt: 10, deviceId: "phone" },
  transactions: [
    { id: "tx-1", type: "expense", amount: 1, date: "2025-01-01", updatedAt: 10, deviceId: "phone" },
    { id: "tx-2", type: "expense", amount: 2, date: "2025-01-01", updatedAt: 10, deviceId: "phone" },
  ],
  categories: [],
  goals: [
    {
      id: "goal-1",
      name: "Car",
      targetAmount: 10,
      currentAmount: 0,
      icon: "i",
      color: "c",
      createdAt: "x",
      updatedAt: 10,
      deviceId: "phone",
    },
  ],
  activities: [],
};

function journalEntryAt(id: string, timestamp: string): Activity {
  return {
    id,
    action: "create",
    title: "t",
    description: "",
    entityType: "transaction",
    timestamp,
    date: timestamp.slice(0, 10),
    time: timestamp.slice(11, 16),
  };
}

describe("stamping a local change", () => {
  test("every record the change touched gets one new stamp; the others keep theirs", () => {
    const after: ZembraDocument = {
      ...before,
      transactions: [{ id: "tx-3", type: "saving", amount: 5, goalId: "goal-1", date: "2025-01-02" }, ...before.transactions],
      goals: [{ ...before.goals[0], currentAmount: 5 }],
    };
    const stamped = stampLocalChanges(before, after, device());
    expect(stamped.transactions[0]).toMatchObject({ id: "tx-3", updatedAt: 5000, deviceId: "laptop" });
    expect(stamped.goals[0]).toMatchObject({ currentAmount: 5, updatedAt: 5000, deviceId: "laptop" });
    expect(stamped.transactions.slice(1)).toEqual(before.transactions);
    expect(stamped.settings).toBe(before.settings);
  });

  test("a journal entry takes the change's stamp as its time, so one made after the wall clock was set back still sorts last", () => {
    const clock = device();
    const first = stampLocalChanges(before, { ...before, activities: [journalEntryAt("act-1", "2025-01-01T10:00:00.000Z")] }, clock);
    const second = stampLocalChanges(
      first,
      { ...first, activities: [journalEntryAt("act-2", "2024-12-31T09:00:00.000Z"), ...first.activities] },
      clock,
    );
    expect(second.activities.map((entry) => Date.parse(entry.timestamp))).toEqual([5001, 5000]);
    expect(second.activities[1]).toBe(first.activities[0]);
    expect(second.activities[0]).toMatchObject({ id: "act-2", date: "2024-12-31", time: "09:00" });
  });

  test("an edit of a goal a sync joined is a real edit: its fields are as new as its stamp", () => {
    const joined: ZembraDocument = { ...before, goals: [{ ...before.goals[0], fieldsStamp: { updatedAt: 8, deviceId: "phone" } }] };
    const stamped = stampLocalChanges(joined, { ...joined, goals: [{ ...joined.goals[0], name: "Bike" }] }, device());
    expect(stamped.goals[0]).toEqual({ ...before.goals[0], name: "Bike", updatedAt: 5000, deviceId: "laptop" });
  });

  test.each<[string, (document: ZembraDocument) => ZembraDocument, boolean]>([
    ["the PIN", (document) => ({ ...document, settings: { ...document.settings, pinCode: "1234" } }), true],
    ["the currency", (document) => ({ ...document, settings: { ...document.settings, currency: "USD" } }), true],
    ["the balance only", (document) => ({ ...document, settings: { ...document.settings, initialBalance: 9 } }), false],
  ])("the profile is stamped when %s changes: %s", (_name, change, stamped) => {
    const settings = stampLocalChanges(before, change(before), device()).settings;
    expect(settings.updatedAt).toBe(stamped ? 5000 : 10);
  });

  test("in a folder that syncs, removed records get pending deletions with the change's stamp; a reset keeps those waiting", () => {
    const deleted = stampLocalChanges(before, { ...before, transactions: before.transactions.slice(1) }, device(), true);
    expect(deleted.pendingDeletions).toEqual({ transactions: [{ id: "tx-1", updatedAt: 5000, deviceId: "laptop" }] });
    const { pendingDeletions: _dropped, ...reset } = { ...deleted, transactions: [], goals: [] };
    expect(stampLocalChanges(deleted, reset as ZembraDocument, device(), true).pendingDeletions).toEqual({
      transactions: [
        { id: "tx-1", updatedAt: 5000, deviceId: "laptop" },
        { id: "tx-2", updatedAt: 5000, deviceId: "laptop" },
      ],
      goals: [{ id: "goal-1", updatedAt: 5000, deviceId: "laptop" }],
    });
    expect(stampLocalChanges(before, { ...before, transactions: [] }, device()).pendingDeletions).toBeUndefined();
  });

  test("a change that puts no record and leaves the profile gives the document back", () => {
    expect(stampLocalChanges(before, before, device())).toBe(before);
    const balanceOnly = { ...before, settings: { ...before.settings, initialBalance: 9 } };
    expect(stampLocalChanges(before, balanceOnly, device())).toBe(balanceOnly);
  });
});
