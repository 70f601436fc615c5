// A 100 000-line statement against the 100 000-transaction document from gen-dataset.py: the preview's
// matching of a statement of new lines, the import of all of them made durable (stamped, its change batch
// written to a journal file with fdatasync, as the host appends it), and the same statement read again,
// which must find every line already here. Prints medians with the machine.
// Run from ui/: npx vitest run --config ../bench/page/statement.config.mjs

import { closeSync, fdatasyncSync, mkdtempSync, openSync, rmSync, writeSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterAll, expect, test } from "vitest";
import { HybridClock } from "../../ui/src/cloud/clock";
import { stampLocalChanges } from "../../ui/src/cloud/stamps";
import { changeBatch } from "../../ui/src/model/changeBatch";
import { changesBetween } from "../../ui/src/model/changes";
import type { ZembraDocument } from "../../ui/src/model/document";
import { importStatement, type Moment } from "../../ui/src/model/operations";
import { previewStatement } from "../../ui/src/model/statement/matching";
import type { PreviewRow, StatementLine } from "../../ui/src/model/statement/statement";
import { memoryStorage } from "../../ui/tests/support/memoryStorage";
import { generatedDocuments, printTable, timed } from "./measureSupport";

const SIZE = 100_000;
/** Each step handles 100 000 records: fewer runs than the per-keystroke measurements take. */
const STEP_RUNS = Number(process.env.ZEMBRA_BENCH_RUNS ?? 5);
const SOURCE = "Bench bank";
const YEARS_LATER = 6;
const load = generatedDocuments("statement");
const work = mkdtempSync(path.join(os.tmpdir(), "zembra-bench-statement-"));
afterAll(() => rmSync(work, { recursive: true, force: true }));

/** The history's own lines as a bank would list them, moved years on, so none of them is here yet. */
function newStatement(document: ZembraDocument): StatementLine[] {
  return document.transactions.map((transaction, index) => {
    const year = Number(transaction.date.slice(0, 4)) + YEARS_LATER;
    const incoming = transaction.type === "income" || transaction.type === "saving_withdrawal";
    return {
      line: index + 2,
      date: `${year}${transaction.date.slice(4)}`,
      amount: incoming ? transaction.amount : -transaction.amount,
      description: transaction.description || `Card payment ${index % 977}`,
    };
  });
}

function moment(epochMs: number): Moment {
  let counter = 0;
  return {
    timestamp: new Date(epochMs).toISOString(),
    epochMs,
    dateKey: new Date(epochMs).toISOString().slice(0, 10),
    time: "12:00",
    makeId: (prefix) => `${prefix}${epochMs}-b${(counter++).toString(36)}`,
    deviceId: "bench-device",
  };
}

/** What the store and the host do with one import: stamp it, find its batch, append the batch and flush. */
/** Milliseconds of each part of the last import, to see where the time goes. */
const parts = { computed: 0, stamped: 0, batch: 0, durable: 0 };

function importDurably(document: ZembraDocument, rows: PreviewRow[], journal: string, at: number): { after: ZembraDocument; bytes: number } {
  const clock = { deviceId: "bench-device", clock: new HybridClock(memoryStorage()) };
  let mark = performance.now();
  const lap = (part: keyof typeof parts) => {
    const now = performance.now();
    parts[part] = now - mark;
    mark = now;
  };
  const result = importStatement(document, rows, SOURCE, moment(at));
  if (!result) throw new Error("nothing imported");
  lap("computed");
  const after = stampLocalChanges(document, result.document, clock);
  lap("stamped");
  const batch = changeBatch(document, after, changesBetween(document, after));
  if (!batch) throw new Error("a whole save was needed");
  const text = JSON.stringify(batch);
  lap("batch");
  const fd = openSync(journal, "a");
  try {
    writeSync(fd, text);
    fdatasyncSync(fd);
  } finally {
    closeSync(fd);
  }
  lap("durable");
  return { after, bytes: Buffer.byteLength(text) };
}

test(`${SIZE} statement lines against ${SIZE} transactions`, () => {
  const document = load(SIZE);
  const lines = newStatement(document);
  const rules = [{ id: "rule-1", field: "any" as const, match: "contains" as const, text: "card payment 1", categoryId: document.categories[0].id, order: 1 }];

  let rows: PreviewRow[] = [];
  const previewMs = timed(() => {
    rows = previewStatement(lines, document, SOURCE, rules);
  }, STEP_RUNS);
  expect(rows.every((row) => row.state === "new")).toBe(true);

  let imported: ZembraDocument = document;
  let bytes = 0;
  const durableMs = timed((index) => {
    ({ after: imported, bytes } = importDurably(document, rows, path.join(work, `journal-${index}`), Date.UTC(2027, 0, 1) + index));
  }, STEP_RUNS);
  expect(imported.transactions.length).toBe(2 * SIZE);

  let again: PreviewRow[] = [];
  const reimportMs = timed(() => {
    again = previewStatement(lines, imported, SOURCE, rules);
  }, STEP_RUNS);
  expect(again.filter((row) => row.state === "exact" && !row.checked).length).toBe(SIZE);

  // The history read back as if the bank listed it: every line is found by its day, amount and description.
  const history = document.transactions.map((transaction, index): StatementLine => ({
    line: index + 2,
    date: transaction.date,
    amount: transaction.type === "income" || transaction.type === "saving_withdrawal" ? transaction.amount : -transaction.amount,
    description: transaction.description ?? "",
  }));
  let known: PreviewRow[] = [];
  const historyMs = timed(() => {
    known = previewStatement(history, document, SOURCE, []);
  }, STEP_RUNS);
  expect(known.filter((row) => row.state === "exact").length).toBe(SIZE);

  const format = (ms: number) => ms.toFixed(0);
  printTable("", ["step", "ms"], [
    ["preview of 100k new lines (matching, identity, rules)", format(previewMs)],
    ["import of 100k rows: computed, stamped, batch found and durable", format(durableMs)],
    [`  batch size`, `${(bytes / 1e6).toFixed(1)} MB`],
    ...Object.entries(parts).map(([part, ms]) => [`  of the last run: ${part}`, format(ms)]),
    ["preview of the same statement again: every line already here", format(reimportMs)],
    ["preview of the history itself (no import ids): every line already here", format(historyMs)],
  ], STEP_RUNS);
});
