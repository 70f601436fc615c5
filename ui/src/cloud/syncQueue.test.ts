import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { loadDocument, saveDocument } from "./documentFiles";
import type { LoadedDocument, Transaction } from "../model/document";
import { dataDirForAccount } from "../model/rules/dataFolders";
import { memoryStorage } from "../../tests/support/memoryStorage";
import { httpRequest, signUp, startService, type RunningService, type SignedInSession } from "../../tests/support/service";
import { HybridClock } from "./clock";
import { SessionClient } from "./session";
import { stampLocalChanges } from "./stamps";
import { SyncEngine, type CommitGuard, type SyncResult } from "./sync";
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
  const runs: Array<{ kind: "full" | "pull"; guard?: CommitGuard; finish: (result: SyncResult) => void }> = [];
  let inFlight = 0;
  let mostInFlight = 0;
  const start = (kind: "full" | "pull", guard?: CommitGuard) => {
    inFlight += 1;
    mostInFlight = Math.max(mostInFlight, inFlight);
    const done = deferred<SyncResult>();
    runs.push({ kind, guard, finish: done.resolve });
    return done.promise.finally(() => (inFlight -= 1));
  };
  return {
    runs,
    mostInFlight: () => mostInFlight,
    engine: {
      syncWithServer: (_folder?: string | null, guard?: CommitGuard) => start("full", guard),
      pullFromServer: (_folder?: string | null, guard?: CommitGuard) => start("pull", guard),
    },
  };
}

describe("scheduling", () => {
  const ok: SyncResult = { success: true, data: emptyDocument() };

  test.each<[string, Array<"full" | "pull">, Array<"full" | "pull">]>([
    ["requests while one runs join one waiting run", ["full", "full", "full", "full"], ["full", "full"]],
    ["a pull joined by a full sync runs as a full sync", ["pull", "pull", "full", "pull"], ["pull", "full"]],
    ["pulls join pulls", ["full", "pull", "pull"], ["full", "pull"]],
  ])("%s", async (_name, requested, expectedRuns) => {
    const { engine, runs, mostInFlight } = scriptedEngine();
    const queue = new SyncQueue({ engine });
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
    const queue = new SyncQueue({ engine });
    void queue.requestFullSync("a");
    void queue.requestFullSync("b");
    expect(runs).toHaveLength(2);
  });

  test("a save between reading and writing stops the write and repeats the run; only the repeat is delivered", async () => {
    const { engine, runs } = scriptedEngine();
    const delivered: LoadedDocument[] = [];
    const queue = new SyncQueue({ engine, deliver: (_folder, document) => delivered.push(document) });
    const result = queue.requestFullSync("f");
    runs[0].guard!.beforeLoad();
    queue.noteSaveStarted("f");
    expect(runs[0].guard!.mayCommit()).toBe(false);
    runs[0].finish({ success: false, stale: true });
    await vi.waitFor(() => expect(runs).toHaveLength(2));
    runs[1].guard!.beforeLoad();
    expect(runs[1].guard!.mayCommit()).toBe(true);
    const fresh = { ...emptyDocument(), transactions: [transaction("tx-fresh")] };
    runs[1].finish({ success: true, data: fresh });
    expect(await result).toEqual({ success: true, data: fresh });
    expect(delivered).toEqual([fresh]);
  });

  test.each<[string, SyncResult, boolean]>([
    ["a failed run without a document", { success: false, message: "Failed to fetch" }, false],
    ["a run whose push failed after its merge was saved", { success: false, message: "Disk full", data: emptyDocument() }, true],
  ])("%s is not repeated; its document is delivered: %s", async (_name, outcome, delivered) => {
    const { engine, runs } = scriptedEngine();
    const deliver = vi.fn();
    const queue = new SyncQueue({ engine, deliver });
    const result = queue.requestPull("f");
    runs[0].finish(outcome);
    expect(await result).toEqual(outcome);
    expect(runs).toHaveLength(1);
    expect(deliver).toHaveBeenCalledTimes(delivered ? 1 : 0);
  });
});

describe("saves made while a sync runs, against the real service", () => {
  // Documents live in the bridge's Web Storage fallback; the "store" below follows the queue's usage rules.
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
    // Another device's record, so the first run has a merge to write.
    await httpRequest(`${service.baseUrl}/api/sync/push`, "POST", JSON.stringify({
      transactions: [{ ...transaction("tx-0"), profileId: "default", updatedAt: 1, deviceId: "other" }],
    }), { "Content-Type": "application/json", Authorization: `Bearer ${account.accessToken}` });
  });
  afterEach(() => {
    vi.restoreAllMocks();
  });

  /** Holds the run's read or its write open until released, so saves can land in that window. */
  function gatedEngine(phase: "read" | "write") {
    let pulling = false;
    let holding = true;
    const gate = deferred();
    const held = deferred();
    async function holdOnce() {
      if (!holding) return;
      holding = false;
      held.resolve();
      await gate.promise;
    }
    const engine = new SyncEngine({
      session,
      serviceBaseUrl: () => service.baseUrl,
      fetch: (input, init) => {
        if (String(input).includes("/api/sync/pull")) pulling = true;
        return fetch(input, init);
      },
      loadDocument: async (folder) => {
        const document = await loadDocument(folder);
        if (phase === "read" && pulling) await holdOnce();
        return document;
      },
      // The write is issued at once and only its completion is held, as storage keeps the order of writes.
      saveDocument: async (document, folder) => {
        const written = saveDocument(document, folder);
        if (phase === "write") await holdOnce();
        return written;
      },
      deviceClock: () => device,
    });
    return { engine, held: held.promise, release: gate.resolve };
  }

  function miniStore(engine: SyncEngine, folder: string) {
    const store = {
      data: emptyDocument(),
      /** Records the memory held that a delivered document would have dropped. */
      reverted: [] as string[],
      queue: new SyncQueue({
        engine,
        deliver: (delivered, document) => {
          if (delivered !== folder) return;
          const kept = new Set(document.transactions.map((record) => record.id));
          store.reverted.push(...store.data.transactions.map((record) => record.id).filter((id) => !kept.has(id)));
          store.data = document;
        },
      }),
      async add(id: string) {
        const changed = { ...store.data, transactions: [transaction(id), ...store.data.transactions] };
        const next = stampLocalChanges(store.data, changed, device);
        store.data = next;
        store.queue.noteSaveStarted(folder);
        await saveDocument(next, folder);
        return store.queue.requestFullSync(folder);
      },
    };
    return store;
  }

  test.each(["read", "write"] as const)("saves during the run's %s all survive on disk, in memory and on the service", async (phase) => {
    const gated = gatedEngine(phase);
    const folder = dataDirForAccount(account.user.id);
    const store = miniStore(gated.engine, folder);
    await saveDocument(store.data, folder);
    const first = store.add("tx-1");
    await gated.held;
    const later = [store.add("tx-2"), store.add("tx-3")];
    gated.release();
    const results = await Promise.all([first, ...later]);

    expect(results.every((result) => result.success)).toBe(true);
    const expected = ["tx-3", "tx-2", "tx-1", "tx-0"];
    expect(store.reverted).toEqual([]);
    expect(store.data.transactions.map((record) => record.id)).toEqual(expected);
    expect((await loadDocument(folder)).transactions.map((record) => record.id)).toEqual(expected);
    const elsewhere = await new SyncEngine({
      session,
      serviceBaseUrl: () => service.baseUrl,
      localStorage: memoryStorage,
      loadDocument: async () => emptyDocument(),
      saveDocument: async () => undefined,
    }).pullFromServer(folder);
    expect(elsewhere.data?.transactions.map((record) => record.id).sort()).toEqual([...expected].sort());
  });
});
