// One change made on device A seen on device B: two real stores of one account, each on a machine of its
// own, syncing with the real service on loopback over HTTP and the live channel, on the account of
// gen-dataset.py (10 000 transactions). Timed from A's addTransaction call to B's store holding the new
// record with its figures recomputed (B's snapshot taken, as a drawn screen takes it). Prints medians
// with the machine. Run from ui/: npx vitest run --config ../bench/sync/vitest.config.mjs

import { execFileSync } from "node:child_process";
import { mkdtempSync, promises as fs, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterAll, test } from "vitest";
import { completeDocument, makeFreshDocument, serializeDocument, type ZembraDocument } from "../../ui/src/model/document";
import { dataDirForAccount } from "../../ui/src/model/rules/dataFolders";
import type { StoreHost } from "../../ui/src/store/store";
import type { AppStore } from "../../ui/src/store/types";
import { signUp, startService } from "../../ui/tests/support/service";
import { machine, startApp, stopApps, type Machine } from "../../ui/tests/support/storeDevices";

const GENERATOR = process.env.ZEMBRA_DATASET_GENERATOR ?? path.resolve(__dirname, "../../../shared/tools/gen-dataset.py");
const TRANSACTIONS = Number(process.env.ZEMBRA_BENCH_TRANSACTIONS ?? 10_000);
const RUNS = Number(process.env.ZEMBRA_BENCH_RUNS ?? 25);
const work = mkdtempSync(path.join(os.tmpdir(), "zembra-bench-sync-"));
afterAll(() => rmSync(work, { recursive: true, force: true }));

/** The host's way of keeping a change: its batch appended to the folder's journal and flushed, as the app does. */
function journalHost(name: string, start: ZembraDocument | null): StoreHost {
  const journal = path.join(work, `${name}.journal`);
  const append = async (text: string) => {
    const file = await fs.open(journal, "a");
    try {
      await file.writeFile(`${text}\n`);
      await file.datasync();
    } finally {
      await file.close();
    }
  };
  return {
    readBootstrapConfig: async () => ({ data_dir: null, is_initialized: false }),
    writeBootstrapConfig: async () => true,
    createDataFolder: async () => undefined,
    loadDocument: async () => (start ? completeDocument(JSON.parse(serializeDocument(start))) : makeFreshDocument()),
    saveDocument: async (document) => append(serializeDocument(document)),
    applyDocumentChanges: async (changes) => append(JSON.stringify(changes)),
  };
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

/** Resolves with the time B's snapshot first holds the record, its figures computed. */
function arrival(store: AppStore, id: string): Promise<number> {
  return new Promise((resolve) => {
    const check = () => {
      const state = store.getState();
      if (!state.data.transactions.some((transaction) => transaction.id === id)) return;
      void state.balance;
      unsubscribe();
      resolve(performance.now());
    };
    const unsubscribe = store.subscribe(check);
    check();
  });
}

function machineNote(): string {
  const cpus = os.cpus();
  return `${cpus.length} × ${cpus[0]?.model ?? "unknown CPU"}, ${Math.round(os.totalmem() / 2 ** 30)} GB, load ${os.loadavg().map((load) => load.toFixed(1)).join(" ")}, Node ${process.version}`;
}

test("a change on one device on the other's screen", async () => {
  const service = await startService();
  try {
    const account = await signUp(service.baseUrl, { email: "bench@example.test", password: "long enough secret" });
    execFileSync("python3", [GENERATOR, String(TRANSACTIONS), path.join(work, "dataset")], { stdio: "ignore" });
    const history = JSON.parse(readFileSync(path.join(work, "dataset", "zembra_data.json"), "utf8")) as ZembraDocument;
    const on = (name: string, start: ZembraDocument | null): Machine => ({ ...machine(), host: journalHost(name, start) });

    const setUpStarted = performance.now();
    // A holds the history and pushes it whole with its first sync; B starts empty and pulls it.
    const a = await startApp(service.baseUrl, account, on("a", history));
    const b = await startApp(service.baseUrl, account, on("b", null));
    const folder = dataDirForAccount(account.user.id);
    if (a.getState().dataDir !== folder || b.getState().dataDir !== folder) throw new Error("the devices did not open the account's folder");
    await new Promise<void>((resolve) => {
      const check = () => b.getState().data.transactions.length >= TRANSACTIONS && resolve();
      b.subscribe(check);
      check();
    });
    const setUpMs = performance.now() - setUpStarted;

    const samples: number[] = [];
    const local: number[] = [];
    for (let run = 0; run < RUNS; run += 1) {
      const before = new Set(a.getState().data.transactions.slice(0, 3).map((transaction) => transaction.id));
      const started = performance.now();
      const written = a.getState().addTransaction({ type: "expense", amount: 100 + run, date: "2026-12-15", description: `bench ${run}` });
      const id = a.getState().data.transactions.find((transaction) => !before.has(transaction.id))!.id;
      const seen = arrival(b, id);
      await written;
      local.push(performance.now() - started);
      samples.push((await seen) - started);
      // Let A's background run finish before the next change, so each sample is one change alone.
      await new Promise((resolve) => setTimeout(resolve, 200));
    }

    // The floor in the same run: one bare request of the kind B makes per notice, a pull since a cursor.
    const cursor = (await (await fetch(`${service.baseUrl}/api/sync/pull`, { headers: { Authorization: `Bearer ${account.accessToken}` } })).json()).cursor;
    const bare: number[] = [];
    for (let run = 0; run < RUNS; run += 1) {
      const started = performance.now();
      const response = await fetch(`${service.baseUrl}/api/sync/pull?since=${encodeURIComponent(cursor)}`, { headers: { Authorization: `Bearer ${account.accessToken}` } });
      await response.text();
      bare.push(performance.now() - started);
    }

    console.log(
      [
        "",
        `Sync propagation, ${TRANSACTIONS} transactions, ${RUNS} runs (${machineNote()})`,
        `  set-up: A's whole push and B's whole pull      ${(setUpMs / 1000).toFixed(1)} s`,
        `  A: addTransaction to written (median)          ${median(local).toFixed(1)} ms`,
        `  A's call to B's store holding it (median)      ${median(samples).toFixed(1)} ms`,
        `  same, fastest / slowest                        ${Math.min(...samples).toFixed(1)} / ${Math.max(...samples).toFixed(1)} ms`,
        `  bare: one pull since a cursor (median)         ${median(bare).toFixed(1)} ms`,
        "",
      ].join("\n"),
    );
  } finally {
    stopApps();
    await service.stop();
  }
}, 600_000);
