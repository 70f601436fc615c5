// @vitest-environment node
// Undo on one device of an account reaches the other through the real service on loopback, like any change.
import { afterAll, beforeAll, describe, expect, test, vi } from "vitest";
import { signUp, startService, type RunningService, type SignedInSession } from "../../tests/support/service";
import { machine, startApp as startAppOn, stopApps, type Machine } from "../../tests/support/storeDevices";
import { SYNCED_LISTS } from "../model/document";
import type { AppState } from "./types";

let service: RunningService;
let account: SignedInSession;

beforeAll(async () => {
  service = await startService();
  account = await signUp(service.baseUrl, { email: "undo-devices@example.test", password: "long enough secret", name: "Undo" });
});

afterAll(async () => {
  await service?.stop();
});

const startApp = (on: Machine) => startAppOn(service.baseUrl, account, on);
const arrives = (check: () => void) => vi.waitFor(check, { timeout: 10_000, interval: 50 });

/**
 * The synced records without their change stamps, which an undo renews, and without empty fields, which the
 * service writes out; in id order, since merges may reorder.
 */
function records(state: AppState) {
  const unstamped = (list: readonly object[] | undefined) =>
    (list ?? [])
      .map((record) =>
        Object.fromEntries(Object.entries(record).filter(([key, value]) => key !== "updatedAt" && key !== "deviceId" && value != null)),
      )
      .sort((a, b) => String(a.id).localeCompare(String(b.id)));
  return Object.fromEntries(SYNCED_LISTS.map((list) => [list, unstamped(state.data[list])]));
}

describe("undo across devices", () => {
  test("each undone change reaches the other device record by record", async () => {
    try {
      const phone = await startApp(machine());
      const laptop = await startApp(machine());
      await phone.getState().addCategory({ name: "Food", type: "expense", icon: "restaurant", color: "#FFB4AB", monthlyLimit: 500 });
      await phone.getState().addGoal({ name: "Bike", targetAmount: 900, icon: "pedal_bike", color: "var(--accent-cyan)" });
      await phone.getState().addTransaction({ type: "income", amount: 1200, date: "2025-03-01", description: "" });
      await arrives(() => expect(records(laptop.getState())).toEqual(records(phone.getState())));

      const snapshots = [records(phone.getState())];
      const categoryId = phone.getState().data.categories[0].id;
      const goalId = phone.getState().data.goals[0].id;
      await phone.getState().depositToGoal(goalId, 300);
      snapshots.push(records(phone.getState()));
      await phone.getState().updateCategory({ ...phone.getState().data.categories[0], monthlyLimit: 750 });
      snapshots.push(records(phone.getState()));
      await phone.getState().deleteCategory(categoryId);
      await arrives(() => expect(laptop.getState().data.categories).toEqual([]));

      // Undo the delete, the edit and the deposit in turn: after each, both devices hold the state before it.
      for (const expected of snapshots.reverse()) {
        await phone.getState().undoLastChange();
        expect(records(phone.getState())).toEqual(expected);
        await arrives(() => expect(records(laptop.getState())).toEqual(expected));
      }
      expect(laptop.getState().data.goals[0].currentAmount).toBe(0);
    } finally {
      stopApps();
    }
  }, 60_000);
});
