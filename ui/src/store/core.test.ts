// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { makeFreshDocument, type ZembraDocument } from "../model/document";
import { StoreCore, type CommitEvent } from "./core";
import type { AppStateMembers } from "./types";

function core(data: ZembraDocument = makeFreshDocument(new Date(2025, 0, 1))) {
  return new StoreCore({ data, dataDir: "user_a", currentUser: null, isLocked: false } as AppStateMembers);
}

const transaction = { id: "tx-1", type: "income" as const, amount: 5, date: "2025-01-02" };

describe("store core", () => {
  it("hands each commit to its listeners after the document is current, with what changed and where it came from", async () => {
    const store = core();
    const before = store.state.data;
    const after = { ...before, transactions: [transaction] };
    const seen: Array<{ event: CommitEvent; current: ZembraDocument; locked: boolean }> = [];
    store.onCommit((event) => void seen.push({ event, current: store.state.data, locked: store.state.isLocked }));
    await store.commit(after, "sync", { isLocked: true });
    expect(seen).toHaveLength(1);
    const [{ event, current, locked }] = seen;
    expect([current, locked]).toEqual([after, true]);
    expect(event.before).toBe(before);
    expect(event.after).toBe(after);
    expect(event.origin).toBe("sync");
    expect(event.changes.lists.transactions?.put).toEqual([{ record: transaction, index: 0 }]);
    expect(event.changes.members).toEqual([]);
  });

  it("settles a commit when its listeners' work does, and rejects with the first failure", async () => {
    const store = core();
    let finishWrite!: () => void;
    store.onCommit(() => new Promise<void>((resolve) => (finishWrite = resolve)));
    const settled = vi.fn();
    const commit = store.commit({ ...store.state.data }, "local").then(settled);
    await Promise.resolve();
    expect(settled).not.toHaveBeenCalled();
    finishWrite();
    await commit;
    expect(settled).toHaveBeenCalled();

    store.onCommit(() => {
      throw new Error("disk full");
    });
    const failing = store.commit({ ...store.state.data }, "local");
    finishWrite();
    await expect(failing).rejects.toThrow("disk full");
  });

  it("notifies subscribers of every change and stops after unsubscribe", () => {
    const store = core();
    const listener = vi.fn();
    const unsubscribe = store.subscribe(listener);
    store.set({ isLocked: true });
    void store.commit(store.state.data, "load");
    expect(listener).toHaveBeenCalledTimes(2);
    unsubscribe();
    store.set({ isLocked: false });
    expect(listener).toHaveBeenCalledTimes(2);
  });
});
