// What the page-logic measurements share: documents from gen-dataset.py in a folder that goes with the
// run, and the median time of repeated calls.

import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterAll } from "vitest";
import type { Transaction, ZembraDocument } from "../../ui/src/model/document";

const GENERATOR = process.env.ZEMBRA_DATASET_GENERATOR ?? path.resolve(__dirname, "../../../shared/tools/gen-dataset.py");
export const SIZES = [10_000, 100_000];
export const RUNS = 15;

/** A loader of generated documents by size, writing into a temporary folder removed after the file's tests. */
export function generatedDocuments(name: string): (size: number) => ZembraDocument {
  const work = mkdtempSync(path.join(os.tmpdir(), `zembra-bench-${name}-`));
  afterAll(() => rmSync(work, { recursive: true, force: true }));
  return (size) => {
    const folder = path.join(work, String(size));
    execFileSync("python3", [GENERATOR, String(size), folder], { stdio: "ignore" });
    return JSON.parse(readFileSync(path.join(folder, "zembra_data.json"), "utf8")) as ZembraDocument;
  };
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

/** Median time of one call, over `runs` calls of `run`. */
export function timed(run: (index: number) => void, runs = RUNS): number {
  const samples: number[] = [];
  for (let index = 0; index < runs; index++) {
    const start = performance.now();
    run(index);
    samples.push(performance.now() - start);
  }
  return median(samples);
}

/** The machine line and a Markdown table of the rows, as each measurement prints them. */
export function printTable(note: string, header: readonly string[], rows: readonly (string | number)[][], runs = RUNS): void {
  const cpu = os.cpus()[0]?.model ?? "unknown CPU";
  console.log(`\n${os.cpus().length} × ${cpu}, ${os.type()} ${os.release()}, Node ${process.version}, load ${os.loadavg()[0].toFixed(1)}`);
  console.log(`medians of ${runs} runs in ms${note}\n`);
  console.log(`| ${header.join(" | ")} |`);
  console.log(`|${header.map(() => "---").join("|")}|`);
  for (const row of rows) console.log(`| ${row.join(" | ")} |`);
}

/** The document after one added expense in its newest month: the everyday change each measurement follows. */
export function withOneMore(document: ZembraDocument, counter: number): ZembraDocument {
  const record: Transaction = {
    id: `tx-bench-${counter}`,
    type: "expense",
    amount: 150,
    categoryId: document.categories.find((category) => category.type === "expense")?.id,
    date: document.transactions[0].date,
    description: "",
    createdAt: new Date().toISOString(),
  };
  return { ...document, transactions: [record, ...document.transactions] };
}
