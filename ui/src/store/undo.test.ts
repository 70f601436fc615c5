// Undo through the store: without a host the document lives in Web Storage, and a session without tokens
// makes every sync answer "not signed in" without touching the network.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { ZembraDocument } from "../model/document";
import { createAppStore } from "./store";
import type { AppStore } from "./types";
import { UNDO_LIMIT } from "./undo";

const ACCOUNT = { id: "acc1", email: "person@example.test", name: "Person" };
const FOLDER_KEY = "zembra_data_user_acc1";
const CREATED = "2025-01-01T00:00:00.000Z";

const startDocument: ZembraDocument = {
  settings: { initialBalance: 100, currency: "EUR", createdAt: CREATED, isCurrencyConfigured: true },
  transactions: [
    {
      id: "tx-1-aaaaa",
      type: "expense",
      amount: 20,
      categoryId: "cat-1-aaaaa",
      date: "2025-03-01",
      createdAt: CREATED,
      updatedAt: 1,
      deviceId: "d0",
    },
  ],
  categories: [{ id: "cat-1-aaaaa", name: "Food", type: "expense", icon: "", color: "", monthlyLimit: null, updatedAt: 1, deviceId: "d0" }],
  goals: [],
  activities: [],
};

let store: AppStore;
let stopStore: () => void = () => undefined;

async function until(condition: () => boolean, what: string) {
  for (let waited = 0; waited < 5000; waited += 10) {
    if (condition()) return;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  throw new Error(`timed out waiting for ${what}`);
}

beforeEach(async () => {
  localStorage.clear();
  sessionStorage.clear();
  sessionStorage.setItem("zembra_auth_user", JSON.stringify(ACCOUNT));
  localStorage.setItem(FOLDER_KEY, JSON.stringify(startDocument));
  store = createAppStore({ environment: { fetch: () => Promise.reject(new TypeError("Failed to fetch")) } });
  stopStore = store.start();
  await until(() => store.getState().dataDir === "user_acc1" && store.getState().loadingStage === "idle", "the account's document");
});
afterEach(() => stopStore());

const stored = (): ZembraDocument => JSON.parse(localStorage.getItem(FOLDER_KEY)!);
const ids = (records: readonly { id: string }[]) => records.map((record) => record.id);

describe("undo through the store", () => {
  it("offers Undo after a change, and undoes it as a new change that is written and will be synced", async () => {
    await store.getState().addTransaction({ type: "expense", amount: 30, categoryId: "cat-1-aaaaa", date: "2025-03-14", description: "" });
    const added = store.getState().data.transactions[0];
    expect(store.getState().notification).toMatchObject({ undo: true, text: "Added" });

    await store.getState().undoLastChange();
    expect(ids(store.getState().data.transactions)).toEqual(["tx-1-aaaaa"]);
    expect(store.getState().balance).toBe(80);
    expect(store.getState().notification).toMatchObject({ text: "Undone", type: "success" });
    expect(store.getState().notification?.undo).toBeUndefined();
    // The undo is a change of its own: written, and the removed record waits to be deleted on the service.
    expect(ids(stored().transactions)).toEqual(["tx-1-aaaaa"]);
    expect(stored().pendingDeletions?.transactions?.map((entry) => entry.id)).toEqual([added.id]);
  });

  it("puts a deleted record back with a new stamp, and it is no longer pending deletion", async () => {
    await store.getState().deleteCategory("cat-1-aaaaa");
    expect(stored().pendingDeletions?.categories?.map((entry) => entry.id)).toEqual(["cat-1-aaaaa"]);
    await store.getState().undoLastChange();
    const restored = stored().categories[0];
    expect(restored).toMatchObject({ id: "cat-1-aaaaa", name: "Food" });
    expect(restored.updatedAt).toBeGreaterThan(1);
    expect(stored().pendingDeletions?.categories ?? []).toEqual([]);
  });

  it(`undoes the last ${UNDO_LIMIT} changes, newest first, and no more`, async () => {
    for (let amount = 1; amount <= UNDO_LIMIT + 1; amount++) {
      await store.getState().updateCategory({ ...store.getState().data.categories[0], monthlyLimit: amount * 100 });
    }
    for (let undone = 1; undone <= UNDO_LIMIT; undone++) {
      await store.getState().undoLastChange();
      expect(store.getState().data.categories[0].monthlyLimit).toBe((UNDO_LIMIT + 1 - undone) * 100);
    }
    await store.getState().undoLastChange();
    expect(store.getState().notification).toMatchObject({ text: "Nothing to undo", type: "error" });
    expect(store.getState().data.categories[0].monthlyLimit).toBe(100);
  });
});
