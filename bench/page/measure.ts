// The page-side measurement: one addTransaction on a big document, through the real store,
// operations, derived figures and change batches. The runner makes each batch durable (a journal
// append with fdatasync in Node and Chromium, the host's own apply_document_changes in the app window).

import { completeDocument, isCreatedDocument, type ZembraDocument } from "../../ui/src/model/document";
import type { DocumentChange } from "../../ui/src/model/recordText";
import { computeBalance, computeMonthTotals, computeTotalSavings } from "../../ui/src/model/figures/figures";
import { monthKey as monthKeyOf } from "../../ui/src/model/rules/dates";
import { pageDeviceClock } from "../../ui/src/cloud/clock";
import { createAppStore, type StoreCloud } from "../../ui/src/store/store";
import type { AppStore } from "../../ui/src/store/types";

export interface BenchOptions {
  documentText: string;
  /** Resolves once the batch is durable (on disk, flushed). */
  applyDurably(changes: readonly DocumentChange[]): Promise<void>;
  /** Resolves at the start of the next frame after the change, where there are frames. */
  nextFrame?: () => Promise<void>;
  runs: number;
}

export interface AddSample {
  /** From the call to the snapshot holding the new balance and month totals. */
  figuresMs: number;
  /** From the call to the start of the next frame (browsers only). */
  frameMs?: number;
  /** From the call to the change batch being handed to the write. */
  batchMs: number;
  /** Bytes of the batch's record texts. */
  batchBytes: number;
  /** From the call to the write having finished. */
  durableMs: number;
  /** The longest the main thread went without running a queued task, from the call to durable. */
  longestStallMs: number;
}

export interface BenchResult {
  documentBytes: number;
  transactions: number;
  activities: number;
  parseMs: number;
  /** Plain JSON.stringify of the whole document: what every change cost before batches, for comparison. */
  plainStringifyMs: number[];
  adds: AddSample[];
  /** Balance, savings total and month totals from scratch. */
  recomputeMs: number[];
}

const now = () => performance.now();

/** A cloud that never reaches a service: the measurement is the page's own work. */
function quietCloud(): StoreCloud {
  const unsynced = async () => ({ success: false });
  return {
    getStoredUser: () => ({ id: "bench" }),
    signIn: async () => ({ ok: false, error: { code: "canceled", message: "" } }),
    clearAuthSession: async () => undefined,
    createSyncRuns: () => ({ requestFullSync: unsynced, requestPull: unsynced }),
    subscribeLive: () => () => undefined,
    // Stamping every local change is the page's own work, so the real clock stays in.
    deviceClock: pageDeviceClock,
  };
}

/** Measures the longest gap between queued tasks: no save may hold the main thread that long. */
function watchStalls(): { stop(): number } {
  const channel = new MessageChannel();
  let last = now();
  let longest = 0;
  let running = true;
  channel.port1.onmessage = () => {
    const at = now();
    longest = Math.max(longest, at - last);
    last = at;
    if (running) channel.port2.postMessage(null);
  };
  channel.port2.postMessage(null);
  return {
    stop() {
      running = false;
      longest = Math.max(longest, now() - last);
      channel.port1.close();
      return longest;
    },
  };
}

function untilIdle(store: AppStore): Promise<void> {
  return new Promise((resolve) => {
    const check = () => {
      if (store.getState().loadingStage !== "idle") return;
      unsubscribe();
      resolve();
    };
    const unsubscribe = store.subscribe(check);
    check();
  });
}

export async function runBench(options: BenchOptions): Promise<BenchResult> {
  let started = now();
  const document = completeDocument(JSON.parse(options.documentText));
  const parseMs = now() - started;
  if (!isCreatedDocument(document)) throw new Error("The benchmark document has no settings");

  const plainStringifyMs: number[] = [];
  for (let run = 0; run < 3; run++) {
    started = now();
    JSON.stringify(document, null, 2);
    plainStringifyMs.push(now() - started);
  }

  let batchAt = 0;
  let batchBytes = 0;
  let durableAt = 0;
  const store = createAppStore({
    host: {
      readBootstrapConfig: async () => ({ data_dir: null, is_initialized: false }),
      writeBootstrapConfig: async () => true,
      createDataFolder: async () => true,
      loadDocument: async () => document,
      saveDocument: async () => {
        throw new Error("A whole save happened during the benchmark");
      },
      applyDocumentChanges: async (changes) => {
        batchAt = now();
        batchBytes = new TextEncoder().encode(JSON.stringify(changes)).length;
        await options.applyDurably(changes);
        durableAt = now();
        return true;
      },
    },
    cloud: quietCloud(),
    environment: {
      root: null,
      focusTarget: null,
      visibilitySource: null,
      fetch: async () => new Response(JSON.stringify({ hasUpdate: false })),
    },
  });
  store.start();
  await untilIdle(store);

  const expense = (document as ZembraDocument).categories.find((category) => category.type === "expense");
  const adds: AddSample[] = [];
  for (let run = 0; run < options.runs; run++) {
    const state = store.getState();
    const stalls = watchStalls();
    started = now();
    const saving = state.addTransaction({
      type: "expense",
      amount: 100 + run,
      categoryId: expense?.id,
      date: `${state.selectedMonthStr}-01`,
      description: "",
    });
    const next = store.getState();
    if (next.balance === state.balance || next.monthExpense === state.monthExpense) throw new Error("The figures did not change");
    const figuresMs = now() - started;
    const frameMs = options.nextFrame ? await options.nextFrame().then(() => now() - started) : undefined;
    await saving;
    adds.push({ figuresMs, frameMs, batchMs: batchAt - started, batchBytes, durableMs: durableAt - started, longestStallMs: stalls.stop() });
  }

  const current = store.getState().data;
  const monthKey = monthKeyOf(2026, 5);
  const recomputeMs: number[] = [];
  for (let run = 0; run < 25; run++) {
    started = now();
    computeBalance(current);
    computeTotalSavings(current);
    computeMonthTotals(current, monthKey);
    recomputeMs.push(now() - started);
  }

  return {
    documentBytes: new TextEncoder().encode(options.documentText).length,
    transactions: current.transactions.length,
    activities: current.activities.length,
    parseMs,
    plainStringifyMs,
    adds,
    recomputeMs,
  };
}
