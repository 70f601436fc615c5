import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { loadDocument, saveDocument } from "./documentFiles";
import type { LoadedDocument, Transaction } from "../model/document";
import { dataDirForAccount } from "../model/rules/dataFolders";
import { memoryStorage } from "../../tests/support/memoryStorage";
import { httpRequest, signUp, startService, type RunningService, type SignedInSession } from "../../tests/support/service";
import { HybridClock } from "./clock";
import { SessionClient } from "./session";
import { stampLocalChanges } from "./stamps";
import { SyncEngine, type RunDocument, type SyncResult } from "./sync";
import { SyncQueue } from "./syncQueue";

function transaction(id: string): Transaction {
  return { id, type: "expense", amount: 1, date: "2025-03-01", description: "", createdAt: "2025-03-01T10:00:00.000Z" };
}

function emptyDocument(): LoadedDocument {
  return { settings: { initialBalance: 0, currency: "RUB" }, transactions: [], categories: [], goals: [], activities: [] };
}

function deferred<T = void>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => (resolve = done));
  return { promise, resolve };
}

/** An engine whose runs finish when the test says, to watch the queue's scheduling. */
function scriptedEngine() {
  const runs: Array<{ kind: "full" | "pull"; document: RunDocument; finish: (result: SyncResult) => void }> = [];
  let inFlight = 0;
  let mostInFlight = 0;
  const start = (kind: "full" | "pull", document: RunDocument) => {
    inFlight += 1;
    mostInFlight = Math.max(mostInFlight, inFlight);
    const done = deferred<SyncResult>();
    runs.push({ kind, document, finish: done.resolve });
    return done.promise.finally(() => (inFlight -= 1));
  };
  return {
    runs,
    mostInFlight: () => mostInFlight,
    engine: {
      syncWithServer: (_folder: string | null | undefined, document: RunDocument) => start("full", document),
      pullFromServer: (_folder: string | null | undefined, document: RunDocument) => start("pull", document),
    },
  };
}

/** A folder's document held in memory, as the store holds it. */
function documentsOf(initial: Record<string, LoadedDocument> = {}) {
  const held = new Map(Object.entries(initial));
  return (folder: string): RunDocument => ({
    read: () => held.get(folder),
    commit: async (merged, base) => held.get(folder) === base && (held.set(folder, merged), true),
  });
}

describe("scheduling", () => {
  const ok: SyncResult = { success: true, reason: "done", data: emptyDocument() };

  test.each<[string, Array<"full" | "pull">, Array<"full" | "pull">]>([
    ["requests while one runs join one waiting run", ["full", "full", "full", "full"], ["full", "full"]],
    ["a pull joined by a full sync runs as a full sync", ["pull", "pull", "full", "pull"], ["pull", "full"]],
    ["pulls join pulls", ["full", "pull", "pull"], ["full", "pull"]],
  ])("%s", async (_name, requested, expectedRuns) => {
    const { engine, runs, mostInFlight } = scriptedEngine();
    const queue = new SyncQueue({ engine, documentOf: documentsOf() });
    const results = requested.map((kind) => (kind === "full" ? queue.requestFullSync("f") : queue.requestPull("f")));
    for (let index = 0; index < expectedRuns.length; index += 1) {
      await vi.waitFor(() => expect(runs.length).toBeGreaterThan(index));
      runs[index].finish(ok);
    }
    expect(await Promise.all(results)).toEqual(requested.map(() => ok));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(runs.map((run) => run.kind)).toEqual(expectedRuns);
    expect(mostInFlight()).toBe(1);
  });

  test("folders have their own queues", async () => {
    const { engine, runs } = scriptedEngine();
    const queue = new SyncQueue({ engine, documentOf: documentsOf() });
    void queue.requestFullSync("a");
    void queue.requestFullSync("b");
    expect(runs).toHaveLength(2);
  });

  test("runs read and commit the document of their own folder", async () => {
    const { engine, runs } = scriptedEngine();
    const documents = { a: emptyDocument(), b: emptyDocument() };
    const queue = new SyncQueue({ engine, documentOf: documentsOf(documents) });
    void queue.requestFullSync("a");
    void queue.requestPull("b");
    expect(runs.map((run) => run.document.read())).toEqual([documents.a, documents.b]);
    expect(runs[1].document.read()).toBe(documents.b);
  });

  test("a run whose merge was refused repeats; only the repeat answers", async () => {
    const { engine, runs } = scriptedEngine();
    const queue = new SyncQueue({ engine, documentOf: documentsOf({ f: emptyDocument() }) });
    const result = queue.requestFullSync("f");
    runs[0].finish({ success: false, reason: "stale" });
    await vi.waitFor(() => expect(runs).toHaveLength(2));
    expect(runs[1].kind).toBe("full");
    const fresh = { ...emptyDocument(), transactions: [transaction("tx-fresh")] };
    runs[1].finish({ success: true, reason: "done", data: fresh });
    expect(await result).toEqual({ success: true, reason: "done", data: fresh });
  });

  test.each<[string, SyncResult]>([
    ["a failed run without a document", { success: false, reason: "failed", message: "Failed to fetch" }],
    [
      "a run whose push failed after its merge was committed",
      { success: false, reason: "push-failed", message: "Disk full", data: emptyDocument() },
    ],
  ])("%s is not repeated and answers its outcome", async (_name, outcome) => {
    const { engine, runs } = scriptedEngine();
    const queue = new SyncQueue({ engine, documentOf: documentsOf() });
    const result = queue.requestPull("f");
    runs[0].finish(outcome);
    expect(await result).toEqual(outcome);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(runs).toHaveLength(1);
  });
});

describe("changes made while a sync runs, against the real service", () => {
  // Documents are written to the bridge's Web Storage fallback; the "store" below holds the current one.
  let service: RunningService;
  let session: SessionClient;
  let account: SignedInSession;
  const device = { deviceId: "this-device", clock: new HybridClock(memoryStorage()) };

  beforeAll(async () => {
    service = await startService();
  });
  afterAll(async () => {
    await service?.stop();
  });

  beforeEach(async () => {
    localStorage.clear();
    sessionStorage.clear();
    session = new SessionClient({ hasHost: () => false, serviceBaseUrl: () => service.baseUrl });
    account = await signUp(service.baseUrl, { email: `race${Date.now()}@example.test`, password: "long enough secret" });
    await session.saveAuthSession(account, false);
    // Another device's record, so the first run has a merge to commit.
    await httpRequest(
      `${service.baseUrl}/api/sync/push`,
      "POST",
      JSON.stringify({
        transactions: [{ ...transaction("tx-0"), profileId: "default", updatedAt: 1, deviceId: "other" }],
      }),
      { "Content-Type": "application/json", Authorization: `Bearer ${account.accessToken}` },
    );
  });
  afterEach(() => {
    vi.restoreAllMocks();
  });

  /** Holds the first run's pull answer, or the write of its merge, open until released. */
  function gate() {
    let holding = true;
    const open = deferred();
    const held = deferred();
    return {
      held: held.promise,
      release: open.resolve,
      async holdOnce() {
        if (!holding) return;
        holding = false;
        held.resolve();
        await open.promise;
      },
    };
  }

  function miniStore(phase: "pull" | "write", folder: string) {
    const hold = gate();
    const engine = new SyncEngine({
      session,
      serviceBaseUrl: () => service.baseUrl,
      fetch: async (input, init) => {
        const response = await fetch(input, init);
        if (phase === "pull" && String(input).includes("/api/sync/pull")) await hold.holdOnce();
        return response;
      },
      deviceClock: () => device,
    });
    const held = {
      data: emptyDocument(),
      /** Records the memory held that a committed merge would have dropped. */
      reverted: [] as string[],
    };
    const store = {
      hold,
      held,
      queue: new SyncQueue({
        engine,
        documentOf: (of) => ({
          read: () => (of === folder ? held.data : undefined),
          commit: async (merged, base) => {
            if (of !== folder || held.data !== base) return false;
            const kept = new Set(merged.transactions.map((record) => record.id));
            held.reverted.push(...held.data.transactions.map((record) => record.id).filter((id) => !kept.has(id)));
            held.data = merged;
            // The write is issued at once and only its completion is held, as storage keeps the order of writes.
            const written = saveDocument(merged, folder);
            if (phase === "write") await hold.holdOnce();
            await written;
            return true;
          },
        }),
      }),
      async add(id: string) {
        const changed = { ...held.data, transactions: [transaction(id), ...held.data.transactions] };
        const next = stampLocalChanges(held.data, changed, device);
        held.data = next;
        await saveDocument(next, folder);
        return store.queue.requestFullSync(folder);
      },
    };
    return store;
  }

  test.each(["pull", "write"] as const)("changes during the run's %s all survive on disk, in memory and on the service", async (phase) => {
    const folder = dataDirForAccount(account.user.id);
    const store = miniStore(phase, folder);
    await saveDocument(store.held.data, folder);
    const first = store.add("tx-1");
    await store.hold.held;
    const later = [store.add("tx-2"), store.add("tx-3")];
    store.hold.release();
    const results = await Promise.all([first, ...later]);

    expect(results.every((result) => result.success)).toBe(true);
    const expected = ["tx-3", "tx-2", "tx-1", "tx-0"];
    expect(store.held.reverted).toEqual([]);
    expect(store.held.data.transactions.map((record) => record.id)).toEqual(expected);
    expect((await loadDocument(folder)).transactions.map((record) => record.id)).toEqual(expected);
    let elsewhere = emptyDocument();
    await new SyncEngine({ session, serviceBaseUrl: () => service.baseUrl, localStorage: memoryStorage }).pullFromServer(folder, {
      read: () => elsewhere,
      commit: async (merged) => ((elsewhere = merged), true),
    });
    expect(elsewhere.transactions.map((record) => record.id).sort()).toEqual([...expected].sort());
  });
});
