// The page-side measurement: one addTransaction on a big document, through the real
// store, operations, derived figures and serializer. The runner supplies the durable write
// (a file with fsync in Node, the host's save_zembra_data in the app window).

import { completeDocument, isCreatedDocument, serializeDocument, type ZembraDocument } from "../../ui/src/model/document";
import { computeBalance, computeMonthTotals, computeTotalSavings } from "../../ui/src/model/figures/figures";
import { monthKey as monthKeyOf } from "../../ui/src/model/rules/dates";
import { createAppStore, type StoreCloud } from "../../ui/src/store/store";
import type { AppStore } from "../../ui/src/store/types";

export interface BenchOptions {
  documentText: string;
  /** Resolves once the text is durable (on disk, flushed). */
  writeDurably(text: string): Promise<void>;
  /** Resolves at the start of the next frame after the change, where there are frames. */
  nextFrame?: () => Promise<void>;
  runs: number;
}

export interface AddSample {
  /** From the call to the snapshot holding the new balance and month totals. */
  figuresMs: number;
  /** From the call to the start of the next frame (browsers only). */
  frameMs?: number;
  /** From the call to the serialised text being handed to the write. */
  textMs: number;
  /** From the call to the write having finished. */
  durableMs: number;
}

export interface BenchResult {
  documentBytes: number;
  transactions: number;
  activities: number;
  parseMs: number;
  /** Plain JSON.stringify of the whole document, for comparison. */
  plainStringifyMs: number[];
  /** Serialising a just-loaded document, before any text can be reused. */
  coldSerializeMs: number;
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
    clearAuthSession: async () => undefined,
    createSyncRuns: () => ({ noteSaveStarted: () => undefined, requestFullSync: unsynced, requestPull: unsynced }),
    deleteTransactionOnServer: async () => undefined,
    deleteCategoryOnServer: async () => undefined,
    deleteGoalOnServer: async () => undefined,
    deletePlannedExpenseOnServer: async () => undefined,
    wipeServerData: async () => undefined,
    subscribeLive: () => () => undefined,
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
  started = now();
  serializeDocument(completeDocument(JSON.parse(options.documentText)));
  const coldSerializeMs = now() - started;

  let textAt = 0;
  let durableAt = 0;
  const store = createAppStore({
    host: {
      readBootstrapConfig: async () => ({ data_dir: null, is_initialized: false }),
      writeBootstrapConfig: async () => true,
      createDataFolder: async () => true,
      loadDocument: async () => document,
      saveDocument: async (changed) => {
        const text = serializeDocument(changed);
        textAt = now();
        await options.writeDurably(text);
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
  // The store prepares the records' text in idle moments after the load, as it does in the app.
  await new Promise((resolve) => setTimeout(resolve, 3000));

  const expense = (document as ZembraDocument).categories.find((category) => category.type === "expense");
  const adds: AddSample[] = [];
  for (let run = 0; run < options.runs; run++) {
    const state = store.getState();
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
    adds.push({ figuresMs, frameMs, textMs: textAt - started, durableMs: durableAt - started });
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
    coldSerializeMs,
    adds,
    recomputeMs,
  };
}
