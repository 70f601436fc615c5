// The store on the real bridge client (no host, so Web Storage holds the documents and the
// bootstrap config) and the real run queue; only the sync engine's network side is replaced.
import { afterEach, beforeEach, describe, expect, it, test, vi } from "vitest";
import type { AppConfig } from "../host/bridge";
import * as documentFiles from "../cloud/documentFiles";
import type { DocumentChange } from "../model/recordText";
import type { User } from "../cloud/session";
import type { RunDocument, SyncResult } from "../cloud/sync";
import { HybridClock } from "../cloud/clock";
import { SyncQueue } from "../cloud/syncQueue";
import { memoryStorage } from "../../tests/support/memoryStorage";
import { completeDocument, completeWithoutJournal, type ZembraDocument } from "../model/document";
import { movementOfFields } from "../model/figures/figures";
import { createAppStore, type StoreCloud, type StoreOverrides } from "./store";
import { START_SPINNER_DELAY_MS } from "./loading";
import { readBootstrapConfig } from "../host/bridge";
import type { AppState, AppStore } from "./types";

const NOW = new Date(2025, 2, 15, 12, 5, 0);
const ALICE: User = { id: "alice", email: "alice@example.test", name: "Alice" };
const BOB: User = { id: "bob", email: "bob@example.test" };

function documentOf(overrides: Partial<ZembraDocument["settings"]> = {}, more: Partial<ZembraDocument> = {}): ZembraDocument {
  return {
    settings: { initialBalance: 100, currency: "USD", createdAt: "2025-01-01T00:00:00.000Z", ...overrides },
    transactions: [],
    categories: [],
    goals: [
      {
        id: "goal-1",
        name: "Bike",
        targetAmount: 500,
        currentAmount: 50,
        icon: "pedal_bike",
        color: "var(--accent-cyan)",
        createdAt: "2025-01-01T00:00:00.000Z",
      },
    ],
    activities: [],
    ...more,
  };
}

const storeDocument = (folder: string, document: unknown) =>
  localStorage.setItem(`zembra_data_${folder}`, typeof document === "string" ? document : JSON.stringify(document, null, 2));
const storedDocument = (folder: string): ZembraDocument => JSON.parse(localStorage.getItem(`zembra_data_${folder}`)!);
const storedConfig = (): AppConfig | null => JSON.parse(localStorage.getItem("zembra_bootstrap_config") ?? "null");

/** What a scripted run answers; its reason follows from its success. */
type ScriptedAnswer = Pick<SyncResult, "success" | "data">;

/**
 * A sync engine without a network: each run answers what the test queued, else "not signed in"; an
 * answered document is the run's merge of the document it read when it started.
 */
class ScriptedEngine {
  readonly runs: Array<{ kind: "full" | "pull"; folder: string }> = [];
  private answers: Array<(read: ZembraDocument | undefined) => Promise<ScriptedAnswer>> = [];

  /** The answer gets the document the run read. */
  answerNext(answer: (read: ZembraDocument | undefined) => Promise<ScriptedAnswer>): void {
    this.answers.push(answer);
  }

  syncWithServer = (folder: string | null | undefined, document: RunDocument) => this.run("full", folder, document);
  pullFromServer = (folder: string | null | undefined, document: RunDocument) => this.run("pull", folder, document);

  private async run(kind: "full" | "pull", folder: string | null | undefined, document: RunDocument): Promise<SyncResult> {
    this.runs.push({ kind, folder: folder ?? "default" });
    const base = document.read();
    const answer = this.answers.shift();
    const scripted = answer ? await answer(base as ZembraDocument | undefined) : { success: false };
    const result: SyncResult = { reason: scripted.success ? "done" : "needs-sign-in", ...scripted };
    if (!result.data) return result;
    if (!base) return { success: false, reason: "account-changed" };
    if (!(await document.commit(result.data, base))) return { success: false, reason: "stale" };
    return result;
  }
}

interface Harness {
  store: AppStore;
  state: () => AppState;
  engine: ScriptedEngine;
  cloud: StoreCloud;
  liveListeners: Set<() => void>;
  stop: () => void;
}

let harnesses: Harness[] = [];

function makeStore(options: { user?: User | null; overrides?: StoreOverrides; start?: boolean } = {}): Harness {
  const engine = new ScriptedEngine();
  const device = { deviceId: "this-device", clock: new HybridClock(memoryStorage(), () => NOW.getTime()) };
  const liveListeners = new Set<() => void>();
  let idCounter = 0;
  const cloud: StoreCloud = {
    getStoredUser: () => options.user ?? null,
    clearAuthSession: vi.fn(async () => undefined),
    createSyncRuns: (documentOf) => new SyncQueue({ engine, documentOf }),
    signIn: vi.fn(async () => ({ ok: false as const, error: { code: "canceled" as const, message: "Canceled" } })),
    subscribeLive: (listener) => {
      liveListeners.add(listener);
      return () => liveListeners.delete(listener);
    },
    deviceClock: () => device,
    ...options.overrides?.cloud,
  };
  const store = createAppStore({
    ...options.overrides,
    cloud,
    environment: {
      now: () => new Date(NOW),
      makeId: (prefix, nowMs) => `${prefix}${nowMs}-${String(++idCounter).padStart(5, "0")}`,
      fetch: vi.fn(async () => new Response(JSON.stringify({ hasUpdate: false }), { status: 200 })),
      updateCheckUrl: () => "http://127.0.0.1:9/api/updates/check",
      ...options.overrides?.environment,
    },
  });
  const stop = options.start === false ? () => undefined : store.start();
  const harness = { store, state: store.getState, engine, cloud, liveListeners, stop };
  harnesses.push(harness);
  return harness;
}

/** Lets the start-up sequence or a transition run to its end. */
const settle = () => vi.advanceTimersByTimeAsync(1500);

/** Awaits work that runs behind the loading screen. */
async function behindLoadingScreen<T>(work: Promise<T>): Promise<T> {
  await settle();
  return work;
}

function recordStages(store: AppStore): string[] {
  const stages: string[] = [];
  store.subscribe(() => {
    const stage = store.getState().loadingStage;
    if (stages.at(-1) !== stage) stages.push(stage);
  });
  return stages;
}

beforeEach(() => {
  vi.useFakeTimers({ now: NOW, toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  localStorage.clear();
});

afterEach(() => {
  for (const harness of harnesses) harness.stop();
  harnesses = [];
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("an account document the host will not serve", () => {
  const damaged = { code: "damaged", message: "The document is not JSON" };
  const kept = { file: "/data/profiles/user_alice/zembra_data.json", copy: "/data/profiles/user_alice/zembra_data.kept-1.json" };
  const { settings: _, ...withoutSettings } = documentOf();
  test.each([
    {
      name: "damaged at the host",
      open: () => Promise.reject(damaged),
      keep: { ...kept, reason: "not_json" },
      expected: { ...kept, reason: "not_json" },
    },
    {
      name: "failing for another cause",
      open: () => Promise.reject({ code: "disk", message: "EIO" }),
      keep: { ...kept, reason: "none" },
      expected: { ...kept, reason: "failed" },
    },
    {
      name: "not ours (no settings)",
      open: async () => ({ document: completeDocument(withoutSettings), journal: null, olderTransactions: null }),
      keep: { ...kept, reason: "none" },
      expected: { ...kept, reason: "no_settings" },
    },
    {
      name: "unreadable, without a copy",
      open: () => Promise.reject(damaged),
      keep: null,
      expected: { file: null, copy: null, reason: "failed" },
    },
  ])("$name: shows its trouble, saves and syncs nothing, and refuses changes", async ({ open, keep, expected }) => {
    const host = {
      openDocument: vi.fn(open),
      keepDocumentCopy: vi.fn(async () => (keep ? keep : Promise.reject({ code: "failed", message: "EACCES" }))),
      saveDocument: vi.fn(async () => true),
      applyDocumentChanges: vi.fn(async () => true),
      createDataFolder: vi.fn(async () => true),
    };
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { state, engine } = makeStore({ user: ALICE, overrides: { host } });
    await settle();
    expect(state()).toMatchObject({ documentTrouble: { dataDir: "user_alice", ...expected }, dataDir: null, loadingStage: "idle" });
    for (const amount of [30, 40]) {
      await expect(state().addTransaction({ type: "expense", amount, date: "2025-03-14", description: "" })).rejects.toThrow();
    }
    await settle();
    expect([host.saveDocument, host.applyDocumentChanges, host.createDataFolder].map((write) => write.mock.calls.length)).toEqual([
      0, 0, 0,
    ]);
    expect(engine.runs).toEqual([]);
  });

  it("shows the account once a retry reads a sound document", async () => {
    const openDocument = vi.fn<() => Promise<unknown>>().mockRejectedValueOnce(damaged);
    openDocument.mockResolvedValue({ document: documentOf({ isCurrencyConfigured: true }), journal: null, olderTransactions: null });
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const host = {
      openDocument,
      keepDocumentCopy: vi.fn(async () => ({ ...kept, reason: "not_json" })),
    } as unknown as StoreOverrides["host"];
    const { state, engine } = makeStore({ user: ALICE, overrides: { host } });
    await settle();
    expect(state().documentTrouble?.reason).toBe("not_json");
    await behindLoadingScreen(state().retryDocument());
    expect(state()).toMatchObject({ documentTrouble: null, dataDir: "user_alice", balance: 100 });
    expect(engine.runs).toEqual([{ kind: "full", folder: "user_alice" }]);
  });

  test.each([
    { name: "with the copy kept at the start", copies: [kept.copy], saved: true },
    { name: "with a copy made now", copies: [null, kept.copy], saved: true },
    { name: "refused while no copy can be kept", copies: [null, null], saved: false },
  ])("starts an empty document only $name", async ({ copies, saved }) => {
    const answers = [...copies];
    const keepDocumentCopy = vi.fn(async () => ({ file: kept.file, copy: answers.shift() ?? null, reason: "not_json" }));
    const opened: unknown[] = [];
    const openDocument = vi.fn(async () => {
      opened.push(null);
      if (opened.length === 1) throw damaged;
      return { document: documentOf(), journal: null, olderTransactions: null };
    });
    const saveDocument = vi.fn(async () => true);
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { state } = makeStore({
      user: ALICE,
      overrides: { host: { openDocument, keepDocumentCopy, saveDocument } as unknown as StoreOverrides["host"] },
    });
    await settle();
    expect(await behindLoadingScreen(state().startEmptyDocument())).toBe(saved);
    expect(saveDocument.mock.calls.length).toBe(saved ? 1 : 0);
    expect(state().documentTrouble === null).toBe(saved);
    if (saved)
      expect(saveDocument.mock.calls[0]).toEqual([
        expect.objectContaining({ transactions: [], settings: expect.objectContaining({ currency: "RUB" }) }),
        "user_alice",
      ]);
  });
});

describe("start-up", () => {
  test.each([
    ["takes a cover that showed only the background away at once", START_SPINNER_DELAY_MS - 1, ["visible", "idle"]],
    ["fades the cover out once its spinner could show", START_SPINNER_DELAY_MS, ["visible", "fade-out", "idle"]],
  ])("without a stored account shows the placeholder and %s", async (_, startTakesMs, expected) => {
    const slowConfig = async () => {
      await new Promise((resolve) => setTimeout(resolve, startTakesMs));
      return readBootstrapConfig();
    };
    const dropStartDocument = vi.fn();
    const { store, state } = makeStore({
      overrides: { host: { readBootstrapConfig: slowConfig, dropStartDocument }, environment: { now: () => new Date() } },
    });
    const stages = recordStages(store);
    expect(state().loadingStage).toBe("visible");
    await settle();
    expect(stages).toEqual(expected);
    // The document the page asked for before knowing its account is let go.
    expect(dropStartDocument).toHaveBeenCalledOnce();
    expect(state()).toMatchObject({ currentUser: null, dataDir: null, isLocked: false, currency: "RUB", isCurrencyConfigured: false });
    expect(state().data.settings.currency).toBe("₽");
  });

  it("with a stored account loads its folder, locks on its PIN and runs the first sync", async () => {
    storeDocument("user_alice", documentOf({ pinCode: "1234", isCurrencyConfigured: true }));
    const dropStartDocument = vi.fn();
    const { state, engine } = makeStore({ user: ALICE, overrides: { host: { dropStartDocument } } });
    expect(state().dataDir).toBe("user_alice");
    await settle();
    expect(dropStartDocument).not.toHaveBeenCalled();
    expect(state()).toMatchObject({
      isLocked: true,
      balance: 100,
      totalSavings: 50,
      currency: "USD",
      currencySymbol: "$",
      isCurrencyConfigured: true,
      loadingStage: "idle",
    });
    expect(engine.runs).toEqual([{ kind: "full", folder: "user_alice" }]);
  });

  it("takes the first sync's document and locks when it brings a PIN", async () => {
    storeDocument("user_alice", documentOf());
    const { state, engine } = makeStore({ user: ALICE, start: false });
    const synced = documentOf(
      { pinCode: "4321" },
      { transactions: [{ id: "tx-s", type: "income", amount: 7, date: "2025-03-01", description: "" }] },
    );
    engine.answerNext(async () => ({ success: true, data: synced }));
    harnesses[0].stop = harnesses[0].store.start();
    await settle();
    expect(state().data).toBe(synced);
    expect(state().isLocked).toBe(true);
    expect(state().balance).toBe(107);
  });

  it("shows the local document in a usable shell while the first sync is still out, reading the folder once", async () => {
    storeDocument("user_alice", documentOf({ isCurrencyConfigured: true }));
    const loads = vi.fn(documentFiles.loadDocument);
    const { store, state, engine } = makeStore({ user: ALICE, start: false, overrides: { host: { loadDocument: loads } } });
    let finishSync!: (result: ScriptedAnswer) => void;
    engine.answerNext(() => new Promise<ScriptedAnswer>((resolve) => (finishSync = resolve)));
    const stages = recordStages(store);
    harnesses[0].stop = store.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(stages.at(-1)).toBe("idle");
    expect(state()).toMatchObject({ balance: 100, isLocked: false });
    await settle();
    expect(state().loadingStage).toBe("idle");

    // A PIN the late sync brings locks the page as soon as the merge arrives.
    finishSync({ success: true, data: documentOf({ pinCode: "4321", isCurrencyConfigured: true }) });
    await vi.advanceTimersByTimeAsync(0);
    expect(state().isLocked).toBe(true);
    expect(loads).toHaveBeenCalledTimes(1);
  });

  it("shows the local document without waiting for the first sync, and locks when the sync brings a PIN", async () => {
    const local = documentOf();
    storeDocument("user_alice", local);
    const { state, engine } = makeStore({ user: ALICE, start: false });
    let finishSync!: (result: ScriptedAnswer) => void;
    engine.answerNext(() => new Promise((resolve) => (finishSync = resolve)));
    harnesses[0].stop = harnesses[0].store.start();
    await settle();
    expect(state()).toMatchObject({ loadingStage: "idle", isLocked: false, balance: 100 });

    const synced = documentOf({ pinCode: "4321" });
    finishSync({ success: true, data: synced });
    await settle();
    expect(state().data).toBe(synced);
    expect(state().isLocked).toBe(true);
  });

  it("creates the document of a folder whose document has no settings", async () => {
    storeDocument("user_alice", { transactions: [] });
    const { state } = makeStore({ user: ALICE });
    await settle();
    expect(state().data.settings).toMatchObject({ initialBalance: 0, currency: "RUB" });
    expect(storedDocument("user_alice").settings).toMatchObject({ initialBalance: 0, currency: "RUB" });
  });

  it("removes the loading screen at once when the start fails", async () => {
    storeDocument("user_alice", "{ not json");
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { state } = makeStore({ user: ALICE });
    await vi.advanceTimersByTimeAsync(0);
    expect(state().loadingStage).toBe("idle");
    expect(errors).toHaveBeenCalledWith("Error during bootstrapping:", expect.anything());
  });

  test.each<[string, Record<string, string>, Partial<AppConfig>, string, string]>([
    ["Web Storage wins over the config", { zembra_theme: "morning" }, { theme: "light" }, "morning", "solid"],
    ["the config when Web Storage has none", {}, { theme: "dark-pink", borders: false }, "dark-pink", "none"],
    ["an unknown id starts dark", { zembra_theme: "neon" }, {}, "dark", "solid"],
    ["borders off in Web Storage", { zembra_borders: "false" }, { borders: true }, "dark", "none"],
    ["borders on unless Web Storage says exactly true", { zembra_borders: "yes" }, {}, "dark", "none"],
  ])("theme and borders at start: %s", async (_name, storage, config, theme, borders) => {
    for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
    localStorage.setItem("zembra_bootstrap_config", JSON.stringify({ data_dir: null, is_initialized: false, ...config }));
    const { state } = makeStore();
    await settle();
    expect(state().theme).toBe(theme);
    expect(state().solidBorders).toBe(borders === "solid");
  });

  test.each([
    [{ zembra_language: "ru" }, { language: "en" }, "ru"],
    [{}, { language: "ru" }, "ru"],
    [{ zembra_language: "de" }, {}, "en"],
  ])("language at start from %j and config %j is %s", async (storage, config, language) => {
    for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
    localStorage.setItem("zembra_bootstrap_config", JSON.stringify({ data_dir: null, is_initialized: false, ...config }));
    const { state } = makeStore();
    await settle();
    expect(state().language).toBe(language);
  });
});

describe("data operations through the store", () => {
  async function signedIn(document = documentOf({ isCurrencyConfigured: true })) {
    storeDocument("user_alice", document);
    const harness = makeStore({ user: ALICE });
    await settle();
    return harness;
  }

  it("shows the change before it is written, writes the whole document, then syncs", async () => {
    const harness = await signedIn();
    const pending = harness.state().addTransaction({ type: "expense", amount: 30, date: "2025-03-14", description: "" });
    expect(harness.state().balance).toBe(70);
    expect(harness.state().monthExpense).toBe(30);
    await pending;
    expect(storedDocument("user_alice")).toEqual(harness.state().data);
    expect(storedDocument("user_alice").transactions[0]).toMatchObject({ id: "tx-1742040300000-00001", amount: 30 });
    await vi.advanceTimersByTimeAsync(0);
    expect(harness.engine.runs.at(-1)).toEqual({ kind: "full", folder: "user_alice" });
  });

  it("a sync while a change is being written merges into the change, and both are written", async () => {
    storeDocument("user_alice", documentOf());
    const held: Array<() => void> = [];
    const harness = makeStore({
      user: ALICE,
      overrides: {
        host: {
          // Only the first write waits, so the change is still unwritten when the sync's merge arrives.
          applyDocumentChanges: async (changes, dataDir) => {
            if (held.length === 0) await new Promise<void>((resolve) => held.push(resolve));
            return documentFiles.applyDocumentChanges(changes, dataDir);
          },
        },
      },
    });
    await settle();
    const pending = harness.state().addTransaction({ type: "income", amount: 9, date: "2025-03-14", description: "" });
    const pulled = { id: "tx-from-phone", type: "income" as const, amount: 5, date: "2025-03-13", description: "" };
    harness.engine.answerNext(async (read) => ({ success: true, data: { ...read!, transactions: [...read!.transactions, pulled] } }));
    for (const listener of harness.liveListeners) listener();
    await vi.advanceTimersByTimeAsync(0);
    expect(storedDocument("user_alice").transactions).toEqual([]);
    expect(harness.state().balance).toBe(114);
    held[0]();
    await pending;
    await vi.advanceTimersByTimeAsync(0);
    expect(storedDocument("user_alice").transactions.map((t) => t.amount)).toEqual([9, 5]);
    expect(harness.state().balance).toBe(114);
  });

  it("sends each change as one batch of its own records, in order, and the stored text follows", async () => {
    const batches: Array<readonly DocumentChange[]> = [];
    const wholeSaves = vi.fn(documentFiles.saveDocument);
    storeDocument("user_alice", documentOf());
    const harness = makeStore({
      user: ALICE,
      overrides: {
        host: {
          saveDocument: wholeSaves,
          applyDocumentChanges: async (changes, dataDir) => (batches.push(changes), documentFiles.applyDocumentChanges(changes, dataDir)),
        },
      },
    });
    await settle();
    await Promise.all([
      harness.state().addTransaction({ type: "income", amount: 5, date: "2025-03-14", description: "" }),
      harness.state().depositToGoal("goal-1", 20),
    ]);
    expect(batches.map((batch) => batch.map((change) => ("member" in change ? change.member : change.list)))).toEqual([
      ["transactions", "activities"],
      ["transactions", "goals", "activities"],
    ]);
    expect(batches[1][1]).toEqual({
      list: "goals",
      remove: [],
      put: [{ id: "goal-1", index: 0, text: expect.stringContaining('"currentAmount": 70') }],
    });
    expect(wholeSaves).not.toHaveBeenCalled();
    expect(localStorage.getItem("zembra_data_user_alice")).toBe(JSON.stringify(harness.state().data, null, 2));
  });

  it("answers a refused batch with one whole save", async () => {
    storeDocument("user_alice", documentOf());
    const warnings = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const wholeSaves = vi.fn(documentFiles.saveDocument);
    const harness = makeStore({
      user: ALICE,
      overrides: {
        host: {
          saveDocument: wholeSaves,
          applyDocumentChanges: async () =>
            Promise.reject({ code: "refused", message: "Document changes refused: the model needs a full save" }),
        },
      },
    });
    await settle();
    await harness.state().addTransaction({ type: "expense", amount: 3, date: "2025-03-14", description: "" });
    expect(wholeSaves).toHaveBeenCalledTimes(1);
    expect(warnings).toHaveBeenCalledWith("The host refused document changes; saving the document whole:", expect.anything());
    expect(localStorage.getItem("zembra_data_user_alice")).toBe(JSON.stringify(harness.state().data, null, 2));
  });

  it("passes a failed write to the caller, keeps the change in memory, and writes whole next time", async () => {
    storeDocument("user_alice", documentOf());
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const failing = vi.fn(async (): Promise<true> => Promise.reject("Failed to write document changes: Disk full"));
    const wholeSaves = vi.fn(documentFiles.saveDocument);
    const harness = makeStore({ user: ALICE, overrides: { host: { applyDocumentChanges: failing, saveDocument: wholeSaves } } });
    await settle();
    await expect(harness.state().addGoal({ name: "Car", targetAmount: 900, icon: "savings", color: "var(--accent-cyan)" })).rejects.toBe(
      "Failed to write document changes: Disk full",
    );
    expect(harness.state().data.goals.map((goal) => goal.name)).toEqual(["Bike", "Car"]);
    expect(errors).toHaveBeenCalledWith("Failed to save zembra data:", "Failed to write document changes: Disk full");
    expect(harness.engine.runs).toHaveLength(1); // only the start-up sync

    // Whether the failed batch reached the disk is unknown, so the next change replaces the copy whole.
    await harness.state().addTransaction({ type: "expense", amount: 3, date: "2025-03-14", description: "" });
    expect(failing).toHaveBeenCalledTimes(1);
    expect(wholeSaves).toHaveBeenCalledTimes(1);
    expect(storedDocument("user_alice")).toEqual(harness.state().data);
  });

  it("writes nothing when an operation has nothing to do", async () => {
    const harness = await signedIn();
    const before = harness.state().data;
    await harness.state().withdrawFromGoal("goal-missing", 10);
    await harness.state().completeGoal("goal-missing");
    expect(harness.state().data).toBe(before);
  });

  test.each([
    ["deleteTransaction", "transactions", (s: AppState) => s.deleteTransaction("tx-1")],
    ["deleteCategory", "categories", (s: AppState) => s.deleteCategory("cat-1")],
    ["deleteGoal", "goals", (s: AppState) => s.deleteGoal("goal-1")],
    ["deletePlannedExpense", "plannedExpenses", (s: AppState) => s.deletePlannedExpense("plan-1")],
  ] as const)("%s writes the record's pending deletion in the same write as the deletion", async (_name, list, run) => {
    const harness = await signedIn(
      documentOf(
        {},
        {
          transactions: [
            { id: "tx-1", type: "expense", amount: 5, date: "2025-03-01", description: "", createdAt: "2025-03-01T00:00:00.000Z" },
          ],
          categories: [
            { id: "cat-1", name: "Food", type: "expense", icon: "restaurant", color: "#FF0000", monthlyLimit: null, updatedAt: 0 },
          ],
          plannedExpenses: [{ id: "plan-1", title: "Rent", amount: 10, date: "2025-03-20", createdAt: "2025-01-01T00:00:00.000Z" }],
        },
      ),
    );
    const id = { transactions: "tx-1", categories: "cat-1", goals: "goal-1", plannedExpenses: "plan-1" }[list];
    expect(harness.state().data[list]?.map((record) => record.id)).toContain(id);
    await run(harness.state());
    const stored = storedDocument("user_alice");
    expect(stored[list]?.map((record) => record.id)).not.toContain(id);
    expect(stored.pendingDeletions?.[list]).toEqual([{ id, updatedAt: expect.any(Number), deviceId: expect.any(String) }]);
  });

  it("a deletion in the shared folder, which never syncs, keeps no pending deletion", async () => {
    storeDocument("default", documentOf());
    const harness = makeStore();
    await settle();
    await harness.state().deleteGoal("goal-1");
    expect(harness.state().data.goals).toEqual([]);
    expect(harness.state().data.pendingDeletions).toBeUndefined();
  });

  it("planned payment changes show their toasts after writing", async () => {
    const harness = await signedIn(
      documentOf(
        {},
        { plannedExpenses: [{ id: "plan-1", title: "Rent", amount: 10, date: "2025-03-20", createdAt: "2025-01-01T00:00:00.000Z" }] },
      ),
    );
    await harness.state().updatePlannedExpense("plan-1", { amount: 12 });
    expect(harness.state().notification?.text).toBe("Planned payment updated successfully");
    await harness.state().deletePlannedExpense("plan-1");
    expect(harness.state().notification?.text).toBe("Planned payment deleted successfully");
    expect(storedDocument("user_alice").plannedExpenses).toEqual([]);
  });

  it("a profile reset deletes the old records on the service too and keeps the settings", async () => {
    const harness = await signedIn(documentOf({ pinCode: "1111", isCurrencyConfigured: true }));
    const old = harness.state().data;
    await behindLoadingScreen(harness.state().unlockApp("1111"));
    await harness.state().clearProfileData();
    expect(harness.state().data.pendingDeletions?.goals?.map((deletion) => deletion.id)).toEqual(old.goals.map((record) => record.id));
    expect(harness.state().data.settings).toMatchObject({
      currency: "USD",
      pinCode: "1111",
      isCurrencyConfigured: true,
      initialBalance: 0,
    });
    expect(harness.state().data.activities.map((entry) => entry.action)).toEqual(["profile_clear"]);
  });

  it("a profile reset without a data folder does nothing", async () => {
    const harness = makeStore();
    await settle();
    const before = harness.state().data;
    await harness.state().clearProfileData();
    expect(harness.state().data).toBe(before);
  });
});

describe("a journal that comes after the rest of the document", () => {
  const OLDER = [
    {
      id: "act-2",
      action: "goal_create",
      title: "t",
      description: "",
      entityType: "goal",
      entityId: "goal-1",
      timestamp: "2025-02-02T00:00:00.000Z",
      date: "2025-02-02",
      time: "00:00",
    },
    {
      id: "act-1",
      action: "goal_create",
      title: "t",
      description: "",
      entityType: "goal",
      entityId: "goal-1",
      timestamp: "2025-02-01T00:00:00.000Z",
      date: "2025-02-01",
      time: "00:00",
    },
  ] as ZembraDocument["activities"];

  /** A host that opens the stored document without its journal, which arrives when the test says so. */
  function openedLater(host: StoreOverrides["host"] = {}) {
    storeDocument("user_alice", documentOf({ isCurrencyConfigured: true }, { activities: OLDER }));
    let arrive: (parsed: unknown) => void = () => undefined;
    let reads = 0;
    const journal = new Promise<unknown>((resolve) => (arrive = resolve));
    const openDocument = async (dataDir: string) => {
      const stored = storedDocument(dataDir) as unknown as Record<string, unknown>;
      const place = Object.keys(stored).indexOf("activities");
      const rest = Object.fromEntries(Object.entries(stored).filter(([key]) => key !== "activities"));
      return { document: completeWithoutJournal(rest, place), journal: () => (reads++, journal), olderTransactions: null };
    };
    const harness = makeStore({ user: ALICE, overrides: { host: { openDocument, ...host } } });
    const journalArrives = async () => {
      arrive({ activities: OLDER });
      await vi.advanceTimersByTimeAsync(0);
    };
    return { harness, journalArrives, reads: () => reads };
  }
  const stored = () => localStorage.getItem("zembra_data_user_alice");

  it("shows the document at once, reads the journal once the start settled, and syncs once it joined", async () => {
    const { harness, journalArrives, reads } = openedLater();
    await vi.advanceTimersByTimeAsync(0);
    expect(harness.state().loadingStage).toBe("idle");
    expect(reads()).toBe(0);
    await settle();
    expect(reads()).toBe(1);
    expect(harness.state()).toMatchObject({ loadingStage: "idle", balance: 100 });
    expect(harness.state().data.activities).toEqual([]);
    await harness.state().addTransaction({ type: "expense", amount: 30, date: "2025-03-14", description: "" });
    // The stored journal kept its older entries under the new one.
    expect(storedDocument("user_alice").activities.map((entry) => entry.id)).toEqual(["act-1742040300000-00002", "act-2", "act-1"]);
    expect(harness.engine.runs).toEqual([]);
    await journalArrives();
    expect(harness.state().data.activities.map((entry) => entry.id)).toEqual(["act-1742040300000-00002", "act-2", "act-1"]);
    expect(stored()).toBe(JSON.stringify(harness.state().data, null, 2));
    expect(harness.engine.runs.length).toBeGreaterThan(0);
  });

  it("a whole save meanwhile waits for the journal and writes it", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const wholeSaves = vi.fn(documentFiles.saveDocument);
    const refused = async () => Promise.reject({ code: "refused", message: "Document changes refused: the model needs a full save" });
    const { harness, journalArrives } = openedLater({ saveDocument: wholeSaves, applyDocumentChanges: refused });
    await settle();
    const adding = harness.state().addTransaction({ type: "expense", amount: 30, date: "2025-03-14", description: "" });
    await vi.advanceTimersByTimeAsync(0);
    expect(wholeSaves).not.toHaveBeenCalled();
    await journalArrives();
    await adding;
    expect(storedDocument("user_alice").activities.map((entry) => entry.id)).toEqual(["act-1742040300000-00002", "act-2", "act-1"]);
    expect(stored()).toBe(JSON.stringify(harness.state().data, null, 2));
  });

  it("signing out while the journal is still out ends the first sync's wait for it", async () => {
    const { harness } = openedLater();
    await vi.advanceTimersByTimeAsync(0);
    const leaving = harness.state().logoutGoogle();
    await settle();
    await leaving;
    expect(harness.state().currentUser).toBeNull();
    // The journal never arrived; the run went on and found the account's folder closed.
    expect(harness.engine.runs).toEqual([{ kind: "full", folder: "user_alice" }]);
  });

  it("a profile reset waits for the journal, then empties all of it", async () => {
    const { harness, journalArrives } = openedLater();
    await settle();
    const resetting = harness.state().clearProfileData();
    await vi.advanceTimersByTimeAsync(0);
    expect(harness.state().data.goals).toHaveLength(1);
    await journalArrives();
    await resetting;
    expect(storedDocument("user_alice").activities.map((entry) => entry.action)).toEqual(["profile_clear"]);
    expect(stored()).toBe(JSON.stringify(harness.state().data, null, 2));
  });
});

describe("older transactions that come after the first screen", () => {
  const tx = (id: string, date: string, type: string, amount: number, more = {}) => ({ id, type, amount, date, description: "", ...more });
  const TRANSACTIONS = [
    tx("tx-this-month", "2025-03-02", "expense", 10),
    tx("tx-feb", "2025-02-20", "expense", 40),
    tx("tx-goal-linked", "2025-02-10", "expense", 5, { goalId: "goal-1" }),
    tx("tx-jan", "2025-01-05", "income", 300),
  ] as ZembraDocument["transactions"];
  const WHOLE_BALANCE = 100 - 10 - 40 + 300;

  /** A host that answers the transactions from `recentFrom` on first, and the rest when the test says so. */
  function openedWithRecent() {
    storeDocument("user_alice", documentOf({ isCurrencyConfigured: true }, { transactions: TRANSACTIONS }));
    const asked: string[] = [];
    let arrive: (parsed: unknown) => void = () => undefined;
    let fail: (error: Error) => void = () => undefined;
    const later = new Promise<unknown>((resolve, reject) => ((arrive = resolve), (fail = reject)));
    const openDocument = async (dataDir: string, recentFrom?: string) => {
      asked.push(recentFrom ?? "");
      const stored = storedDocument(dataDir);
      const older = stored.transactions.filter((record) => record.date < `${recentFrom}`);
      const movement = movementOfFields(
        {
          type: older.map((record) => record.type),
          amount: older.map((record) => record.amount),
          goalId: older.map((record) => record.goalId ?? null),
        },
        older.length,
      )!;
      const recent = { ...stored, transactions: stored.transactions.filter((record) => !older.includes(record)) };
      return { document: completeDocument(recent), journal: null, olderTransactions: { movement, read: () => later } };
    };
    const harness = makeStore({ user: ALICE, overrides: { host: { openDocument } } });
    const olderArrive = async () => {
      arrive({ transactions: storedDocument("user_alice").transactions });
      await vi.advanceTimersByTimeAsync(0);
    };
    const olderFail = async () => {
      fail(new Error("read failed"));
      await vi.advanceTimersByTimeAsync(0);
    };
    return { harness, olderArrive, olderFail, asked };
  }
  const stored = () => localStorage.getItem("zembra_data_user_alice");

  it("shows the whole balance at once, and the older ones join without a write or a sync", async () => {
    const { harness, olderArrive, asked } = openedWithRecent();
    await settle();
    expect(asked).toEqual(["2025-03"]);
    expect(harness.state()).toMatchObject({ balance: WHOLE_BALANCE, monthExpense: 10, selectedMonthStr: "2025-03" });
    expect(harness.state().data.transactions.map((record) => record.id)).toEqual(["tx-this-month"]);
    const before = stored();
    expect(harness.engine.runs).toEqual([]);
    await olderArrive();
    expect(harness.state().data.transactions).toEqual(TRANSACTIONS);
    expect(harness.state().balance).toBe(WHOLE_BALANCE);
    expect(stored()).toBe(before);
    expect(harness.engine.runs.length).toBeGreaterThan(0);
  });

  it("another month, a detail screen and every data operation wait for them, then see them all", async () => {
    const { harness, olderArrive } = openedWithRecent();
    await settle();
    harness.state().prevMonth();
    harness.state().openDetail("operations");
    const adding = harness.state().addTransaction({ type: "expense", amount: 1, date: "2025-03-14", description: "" });
    await vi.advanceTimersByTimeAsync(0);
    expect(harness.state()).toMatchObject({ selectedMonthStr: "2025-03", detail: null });
    expect(storedDocument("user_alice").transactions).toHaveLength(TRANSACTIONS.length);
    await olderArrive();
    await adding;
    expect(harness.state()).toMatchObject({ selectedMonthStr: "2025-02", detail: "operations", monthExpense: 45 });
    expect(
      storedDocument("user_alice")
        .transactions.map((record) => record.id)
        .slice(1),
    ).toEqual(TRANSACTIONS.map((record) => record.id));
    expect(stored()).toBe(JSON.stringify(harness.state().data, null, 2));
  });

  it("when they cannot be read, data operations refuse and the stored history stays whole", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { harness, olderFail } = openedWithRecent();
    await settle();
    const before = stored();
    const adding = harness.state().addTransaction({ type: "expense", amount: 1, date: "2025-03-14", description: "" });
    const refused = expect(adding).rejects.toMatchObject({ code: "history_unread" });
    await olderFail();
    await refused;
    await expect(harness.state().clearProfileData()).rejects.toThrow(/older transactions/);
    expect(stored()).toBe(before);
    expect(harness.state().balance).toBe(WHOLE_BALANCE);
  });
});

describe("sync results", () => {
  it("a merged document replaces the one in memory", async () => {
    storeDocument("user_alice", documentOf());
    const harness = makeStore({ user: ALICE });
    await settle();
    const merged = documentOf(
      {},
      {
        categories: [
          { id: "cat-srv", name: "From server", type: "expense", icon: "x", color: "#A8C7FA", monthlyLimit: null, updatedAt: 1 },
        ],
      },
    );
    harness.engine.answerNext(async () => ({ success: true, data: merged }));
    await harness.state().addCategory({ name: "Local", type: "expense", icon: "x", color: "#A8C7FA", monthlyLimit: null });
    await vi.advanceTimersByTimeAsync(0);
    expect(harness.state().data).toBe(merged);
  });

  it("a sync that read the document before a later change never replaces that change", async () => {
    storeDocument("user_alice", documentOf());
    const harness = makeStore({ user: ALICE });
    await settle();
    let finishFirstSync!: (result: ScriptedAnswer) => void;
    harness.engine.answerNext(() => new Promise((resolve) => (finishFirstSync = resolve)));
    await harness.state().addTransaction({ type: "income", amount: 1, date: "2025-03-14", description: "" });
    await vi.advanceTimersByTimeAsync(0);
    await harness.state().addTransaction({ type: "income", amount: 2, date: "2025-03-14", description: "" });
    finishFirstSync({ success: true, data: documentOf() });
    await vi.advanceTimersByTimeAsync(0);
    expect(harness.state().data.transactions.map((t) => t.amount)).toEqual([2, 1]);
  });

  it("a result for another account's folder is ignored", async () => {
    storeDocument("user_alice", documentOf());
    const harness = makeStore({ user: ALICE });
    await settle();
    let finish!: (result: ScriptedAnswer) => void;
    harness.engine.answerNext(() => new Promise((resolve) => (finish = resolve)));
    await harness.state().addTransaction({ type: "income", amount: 1, date: "2025-03-14", description: "" });
    await behindLoadingScreen(harness.state().logoutGoogle());
    const signedOut = harness.state().data;
    finish({ success: true, data: documentOf({ currency: "EUR" }) });
    await vi.advanceTimersByTimeAsync(0);
    expect(harness.state().data).toBe(signedOut);
  });

  it("live notices, focus and visibility pull the open folder until sign-out", async () => {
    storeDocument("user_alice", documentOf());
    const harness = makeStore({ user: ALICE });
    await settle();
    const pulls = () => harness.engine.runs.filter((run) => run.kind === "pull").length;
    for (const listener of harness.liveListeners) listener();
    await vi.advanceTimersByTimeAsync(0);
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(0);
    document.dispatchEvent(new Event("visibilitychange"));
    await vi.advanceTimersByTimeAsync(0);
    expect(pulls()).toBe(3);
    expect(harness.engine.runs.at(-1)).toEqual({ kind: "pull", folder: "user_alice" });

    await behindLoadingScreen(harness.state().logoutGoogle());
    await settle();
    expect(harness.liveListeners.size).toBe(0);
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(0);
    expect(pulls()).toBe(3);
  });

  it("syncData syncs the open folder and commits its merge, which the store writes", async () => {
    storeDocument("user_alice", documentOf());
    const harness = makeStore({ user: ALICE });
    await settle();
    harness.engine.answerNext(async (read) => ({ success: true, data: { ...read!, settings: { ...read!.settings, currency: "EUR" } } }));
    await harness.state().syncData();
    expect(harness.state().currency).toBe("EUR");
    await vi.advanceTimersByTimeAsync(0);
    expect(storedDocument("user_alice").settings.currency).toBe("EUR");
  });
});

describe("sign-in", () => {
  const failure = (code: "canceled" | "timeout" | "failed", message: string) => async () =>
    ({ ok: false, error: { code, message } }) as const;

  it("opens the account, syncs it and greets the user", async () => {
    storeDocument("user_alice", documentOf({ isCurrencyConfigured: true }));
    const harness = makeStore({ overrides: { cloud: { signIn: async () => ({ ok: true, value: ALICE }) } } });
    await settle();
    await expect(harness.state().signIn()).resolves.toEqual({ ok: true, user: ALICE });
    expect(harness.state()).toMatchObject({ currentUser: ALICE, dataDir: "user_alice", balance: 100 });
    expect(harness.state().notification).toMatchObject({ text: "Signed in: alice@example.test", type: "success" });
    expect(harness.engine.runs.map((run) => run.folder)).toContain("user_alice");
  });

  test.each([
    ["canceled", failure("canceled", "Canceled"), { ok: false, canceled: true }],
    ["timed out", failure("timeout", "Время ожидания входа истекло"), { ok: false, canceled: false, message: "Sign-in timed out" }],
    ["refused", failure("failed", "invalid state"), { ok: false, canceled: false, message: "Sign-in error" }],
  ])("a sign-in %s answers its outcome in the page's language and opens nothing", async (_, signIn, outcome) => {
    const harness = makeStore({ overrides: { cloud: { signIn } } });
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await settle();
    await expect(harness.state().signIn()).resolves.toEqual(outcome);
    expect(harness.state()).toMatchObject({ currentUser: null, dataDir: null, notification: null });
  });
  it("a sign-in waiting for the browser can be cancelled from the loading screen", async () => {
    let signal: AbortSignal | undefined;
    const signIn = (given?: AbortSignal) =>
      new Promise<Awaited<ReturnType<StoreCloud["signIn"]>>>((resolve) => {
        signal = given;
        given?.addEventListener("abort", () => resolve(failure("canceled", "Canceled")()));
      });
    const harness = makeStore({ overrides: { cloud: { signIn } } });
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await settle();
    const outcome = harness.state().signIn();
    await settle();
    expect(harness.state()).toMatchObject({ isSigningIn: true, loadingStage: "visible" });
    harness.state().cancelSignIn();
    await expect(outcome).resolves.toEqual({ ok: false, canceled: true });
    expect(signal?.aborted).toBe(true);
    expect(harness.state().isSigningIn).toBe(false);
  });
});

describe("profiles", () => {
  it("two accounts keep their documents apart across sign-out and sign-in", async () => {
    const harness = makeStore();
    await settle();

    await harness.state().setCurrentUser(ALICE);
    expect(harness.state()).toMatchObject({ dataDir: "user_alice", isCurrencyConfigured: false });
    await behindLoadingScreen(harness.state().runWithLoadingTransition(() => harness.state().completeCurrencySetup("EUR")));
    expect(harness.state().notification?.text).toBe("Primary currency set: EUR");
    await harness.state().addTransaction({ type: "income", amount: 42, date: "2025-03-14", description: "" });
    expect(localStorage.getItem("zembra_currency_configured_alice")).toBe("true");

    await behindLoadingScreen(harness.state().logoutGoogle());
    expect(harness.cloud.clearAuthSession).toHaveBeenCalled();
    expect(harness.state()).toMatchObject({ currentUser: null, dataDir: null, isLocked: false, balance: 0 });

    await harness.state().setCurrentUser(BOB);
    expect(harness.state()).toMatchObject({ dataDir: "user_bob", isCurrencyConfigured: false, balance: 0, currency: "RUB" });
    expect(storedDocument("user_alice").transactions.map((t) => t.amount)).toEqual([42]);

    await behindLoadingScreen(harness.state().logoutGoogle());
    await harness.state().setCurrentUser(ALICE);
    expect(harness.state()).toMatchObject({ dataDir: "user_alice", isCurrencyConfigured: true, balance: 42, currency: "EUR" });
    expect(harness.state().data.activities).toHaveLength(1); // the currency setup writes no entry
  });

  it("an account whose Web Storage mark is gone but whose document is configured skips the setup", async () => {
    storeDocument("user_bob", documentOf({ isCurrencyConfigured: true }));
    const harness = makeStore();
    await settle();
    await harness.state().setCurrentUser(BOB);
    expect(harness.state().isCurrencyConfigured).toBe(true);
  });

  it("signing in locks on a PIN, and again when the sign-in sync brings one", async () => {
    storeDocument("user_alice", documentOf({ pinCode: "2468" }));
    storeDocument("user_bob", documentOf());
    const harness = makeStore();
    await settle();
    await harness.state().setCurrentUser(ALICE);
    expect(harness.state().isLocked).toBe(true);
    await behindLoadingScreen(harness.state().logoutGoogle());
    expect(harness.state().isLocked).toBe(false);

    harness.engine.answerNext(async () => ({ success: true, data: documentOf({ pinCode: "1357" }) }));
    await harness.state().setCurrentUser(BOB);
    expect(harness.state().isLocked).toBe(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(harness.state().isLocked).toBe(true);
  });

  it("a failed load at sign-in is logged and leaves the state as far as it got", async () => {
    storeDocument("user_alice", "{ broken");
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const harness = makeStore();
    await settle();
    const placeholder = harness.state().data;
    await harness.state().setCurrentUser(ALICE);
    expect(harness.state()).toMatchObject({ currentUser: ALICE, dataDir: "user_alice" });
    expect(harness.state().data).toBe(placeholder);
    expect(errors).toHaveBeenCalledWith("Failed to load user data on login:", expect.anything());
  });

  it("currency changes need a data folder", async () => {
    const harness = makeStore();
    await settle();
    const before = harness.state().data;
    await harness.state().updateAccountCurrency("USD");
    expect(harness.state().data).toBe(before);
    expect(harness.state().notification).toBeNull();
  });

  it("changing the account currency toasts in the current language", async () => {
    storeDocument("user_alice", documentOf());
    localStorage.setItem("zembra_language", "ru");
    const harness = makeStore({ user: ALICE });
    await settle();
    await harness.state().updateAccountCurrency("KZT");
    expect(harness.state().notification?.text).toBe("Валюта изменена");
    expect(harness.state().currencySymbol).toBe("₸");
    await harness.state().completeCurrencySetup("CNY");
    expect(harness.state().notification?.text).toBe("Основная валюта установлена: CNY");
  });
});

describe("lock", () => {
  async function locked(pinCode: string) {
    storeDocument("user_alice", documentOf({ pinCode }));
    const harness = makeStore({ user: ALICE });
    await settle();
    return harness;
  }

  it("a wrong PIN answers false and keeps the lock", async () => {
    const harness = await locked("1234");
    await expect(harness.state().unlockApp("4321")).resolves.toBe(false);
    expect(harness.state().isLocked).toBe(true);
  });

  it("the right PIN unlocks behind the loading screen", async () => {
    const harness = await locked("1234");
    const stages = recordStages(harness.store);
    const unlocking = harness.state().unlockApp("1234");
    await settle();
    await expect(unlocking).resolves.toBe(true);
    expect(harness.state().isLocked).toBe(false);
    expect(stages).toEqual(["fade-in", "visible", "fade-out", "idle"]);
  });

  it("a stored PIN with spaces around it opens with its four digits", async () => {
    const harness = await locked(" 1234 ");
    const unlocking = harness.state().unlockApp("1234");
    await settle();
    await expect(unlocking).resolves.toBe(true);
  });

  it("setting or removing a PIN never locks or unlocks by itself", async () => {
    storeDocument("user_alice", documentOf());
    const harness = makeStore({ user: ALICE });
    await settle();
    await harness.state().updatePinCode(" 9876 ");
    expect(harness.state()).toMatchObject({ isLocked: false });
    expect(storedDocument("user_alice").settings.pinCode).toBe("9876");
    await harness.state().updatePinCode(null);
    expect(storedDocument("user_alice").settings.pinCode).toBeNull();
    expect(storedDocument("user_alice").activities).toEqual([]);
  });
});

describe("loading transition", () => {
  it("fades out and hands the failure to the caller when the work fails", async () => {
    const harness = makeStore();
    await settle();
    const stages = recordStages(harness.store);
    const failing = harness.state().runWithLoadingTransition(async () => {
      throw new Error("save failed");
    });
    const outcome = expect(failing).rejects.toThrow("save failed");
    await settle();
    await outcome;
    expect(stages).toEqual(["fade-in", "visible", "fade-out", "idle"]);
    expect(harness.state().loadingStage).toBe("idle");
  });

  it("keeps the screen up at least 300 ms around quick work and returns its result", async () => {
    const harness = makeStore();
    await settle();
    const running = harness.state().runWithLoadingTransition(async () => 7);
    await vi.advanceTimersByTimeAsync(20 + 300 + 299);
    expect(harness.state().loadingStage).toBe("visible");
    await settle();
    await expect(running).resolves.toBe(7);
    expect(harness.state().loadingStage).toBe("idle");
  });
});

describe("toast", () => {
  it("closes after its duration and clears 200 ms later", async () => {
    const { state } = makeStore();
    await settle();
    state().showNotification("Saved");
    expect(state().notification).toMatchObject({ text: "Saved", type: "success", id: NOW.getTime() });
    await vi.advanceTimersByTimeAsync(3199);
    expect(state().isNotificationClosing).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(state().isNotificationClosing).toBe(true);
    await vi.advanceTimersByTimeAsync(199);
    expect(state().notification).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(state()).toMatchObject({ notification: null, isNotificationClosing: false });
  });

  it("a new toast replaces the one on screen and lasts its full duration", async () => {
    const { state } = makeStore();
    await settle();
    state().showNotification("First", "success", 1000);
    await vi.advanceTimersByTimeAsync(900);
    state().showNotification("Second", "error");
    expect(state().notification).toMatchObject({ text: "Second", type: "error" });
    await vi.advanceTimersByTimeAsync(3199);
    expect(state()).toMatchObject({ isNotificationClosing: false, notification: { text: "Second" } });
    await vi.advanceTimersByTimeAsync(201);
    expect(state().notification).toBeNull();
  });

  it("a toast shown during the closing animation stays", async () => {
    const { state } = makeStore();
    await settle();
    state().showNotification("First");
    state().hideNotification();
    expect(state().isNotificationClosing).toBe(true);
    await vi.advanceTimersByTimeAsync(100);
    state().showNotification("Second");
    await vi.advanceTimersByTimeAsync(150);
    expect(state()).toMatchObject({ isNotificationClosing: false, notification: { text: "Second" } });
  });
});

describe("month selection and overlays", () => {
  it("steps across years and returns to today", async () => {
    const { state } = makeStore();
    await settle();
    expect(state().selectedMonthStr).toBe("2025-03");
    state().setSelectedYear(2025);
    state().setSelectedMonth(0);
    state().prevMonth();
    expect(state()).toMatchObject({ selectedYear: 2024, selectedMonth: 11, selectedMonthStr: "2024-12" });
    state().nextMonth();
    expect(state().selectedMonthStr).toBe("2025-01");
    state().setTodayMonth();
    expect(state().selectedMonthStr).toBe("2025-03");
  });

  it("month figures follow the selected month", async () => {
    storeDocument(
      "user_alice",
      documentOf(
        {},
        {
          transactions: [
            { id: "a", type: "expense", amount: 10, date: "2025-02-10", description: "" },
            { id: "b", type: "expense", amount: 20, date: "2025-03-10", description: "" },
          ],
        },
      ),
    );
    const { state } = makeStore({ user: ALICE });
    await settle();
    expect(state().monthExpense).toBe(20);
    state().prevMonth();
    expect(state().monthExpense).toBe(10);
  });

  it("keeps one snapshot until something changes", async () => {
    const { state } = makeStore();
    await settle();
    const first = state();
    expect(state()).toBe(first);
    state().openDialog({ kind: "month" });
    expect(state()).not.toBe(first);
    expect(state().dialog).toEqual({ kind: "month" });
    expect(state().addTransaction).toBe(first.addTransaction);
  });

  it("opens at most one detail screen and one dialog, and a chosen page closes the detail", async () => {
    const { state } = makeStore();
    await settle();
    state().openDetail("operations");
    state().openDetail("goals");
    expect(state().detail).toBe("goals");
    state().closeDetail();
    expect(state().detail).toBeNull();
    state().openDialog({ kind: "month" });
    state().openDialog({ kind: "transactionSuccess", message: "Done" });
    expect(state().dialog).toEqual({ kind: "transactionSuccess", message: "Done" });
    state().closeDialog();
    expect(state().dialog).toBeNull();
    state().openDetail("categories");
    state().openPage("settings");
    expect(state()).toMatchObject({ page: "settings", detail: null });
  });
});

describe("appearance", () => {
  it("choosing a theme applies it, remembers it and keeps the rest of the config", async () => {
    localStorage.setItem(
      "zembra_bootstrap_config",
      JSON.stringify({
        data_dir: null,
        is_initialized: false,
        profiles: [{ id: "p", name: "P", icon: "i", dataDir: "d", createdAt: "1" }],
        lastActiveProfileId: "p",
      }),
    );
    const { state } = makeStore();
    await settle();
    state().setTheme("morning");
    await vi.advanceTimersByTimeAsync(0);
    expect(state().theme).toBe("morning");
    expect(localStorage.getItem("zembra_theme")).toBe("morning");
    expect(storedConfig()).toMatchObject({ theme: "morning", lastActiveProfileId: "p", profiles: [{ id: "p" }] });
  });

  it("choosing the theme in use writes nothing", async () => {
    const writes = vi.fn(async () => true as const);
    const { state } = makeStore({ overrides: { host: { writeBootstrapConfig: writes } } });
    await settle();
    state().setTheme("dark");
    await vi.advanceTimersByTimeAsync(0);
    expect(writes).not.toHaveBeenCalled();
    expect(localStorage.getItem("zembra_theme")).toBeNull();
  });

  it("a config the host cannot read is never written over: the start goes on and a choice still shows", async () => {
    const writes = vi.fn(async () => true as const);
    const readFailure = () => Promise.reject({ code: "failed", message: "Failed to read bootstrap config: denied" });
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { state } = makeStore({ overrides: { host: { readBootstrapConfig: readFailure, writeBootstrapConfig: writes } } });
    await settle();
    expect(state().loadingStage).toBe("idle");
    state().setTheme("morning");
    state().setLanguage("ru");
    await vi.advanceTimersByTimeAsync(0);
    expect(state().theme).toBe("morning");
    expect(writes).not.toHaveBeenCalled();
    expect(errors).toHaveBeenCalledWith("Failed to read the bootstrap config:", expect.anything());
  });

  it("a theme and a language chosen quickly both reach the config", async () => {
    const { state } = makeStore();
    await settle();
    state().setTheme("dark-orange");
    state().setLanguage("ru");
    await vi.advanceTimersByTimeAsync(0);
    expect(storedConfig()).toMatchObject({ theme: "dark-orange", language: "ru" });
    expect(localStorage.getItem("zembra_language")).toBe("ru");
    expect(state().t("settings.currencyChanged")).toBe("Валюта изменена");
  });

  it("a failed config write is logged and the choice still holds", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { state } = makeStore({ overrides: { host: { writeBootstrapConfig: async () => Promise.reject("read-only") } } });
    await settle();
    state().setTheme("light");
    await vi.advanceTimersByTimeAsync(0);
    expect(errors).toHaveBeenCalledWith("Failed to persist theme:", "read-only");
    expect(state().theme).toBe("light");
    expect(localStorage.getItem("zembra_theme")).toBe("light");
  });
});

describe("update check", () => {
  const answering = (body: unknown, status = 200) => vi.fn(async () => new Response(JSON.stringify(body), { status }));

  it("runs silently once, 2000 ms after the store starts", async () => {
    const fetch = answering({ hasUpdate: true, latestVersion: "0.13.0" });
    const { state } = makeStore({ overrides: { environment: { fetch } } });
    await vi.advanceTimersByTimeAsync(1999);
    expect(fetch).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(state().updateInfo).toMatchObject({ latestVersion: "0.13.0" });
    state().dismissUpdateModal();
    expect(state().updateInfo).toBeNull();
  });

  test.each([
    ["no newer version", answering({ hasUpdate: false }), "You are on the latest version", "success"],
    ["a failure status", answering({}, 500), "Update check failed", "error"],
    ["an unreachable service", vi.fn(async () => Promise.reject(new TypeError("Failed to fetch"))), "Update server unavailable", "error"],
  ])("a manual check with %s tells the user", async (_name, fetch, text, type) => {
    const { state } = makeStore({ overrides: { environment: { fetch } }, start: false });
    const checking = state().checkForUpdates(true);
    expect(state().isCheckingUpdate).toBe(true);
    await checking;
    expect(state()).toMatchObject({ isCheckingUpdate: false, notification: { text, type } });
  });
});
