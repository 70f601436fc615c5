// What every page benchmark runner needs: its options, a work folder, generated histories,
// medians and percentiles, and the machine it ran on.

import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";

export const repo = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
export const uiDir = path.join(repo, "ui");

/** A numeric `--name N` option. */
export function option(name, fallback) {
  const index = process.argv.indexOf(`--${name}`);
  return index > 0 ? Number(process.argv[index + 1]) : fallback;
}

/** A comma-separated `--name a,b` option. */
export function listOption(name, fallback) {
  const index = process.argv.indexOf(`--${name}`);
  return index > 0 ? process.argv[index + 1].split(",") : fallback;
}

/** `--only a,b`: whether the group `name` runs. */
export function wanted(name) {
  const only = listOption("only", null);
  return only === null || only.includes(name);
}

/** A temporary folder removed when the process exits. */
export function workFolder(prefix) {
  const work = mkdtempSync(path.join(os.tmpdir(), prefix));
  process.on("exit", () => rmSync(work, { recursive: true, force: true }));
  return work;
}

/**
 * Writes the generated history of `transactions` records into `folder`, laid out as the app writes it (the
 * generator spells numbers its own way, which the app would answer with one whole save at the first change);
 * returns the document's path.
 */
export function generateHistory(transactions, folder) {
  const generator = process.env.ZEMBRA_DATASET_GENERATOR ?? path.join(repo, "../shared/tools/gen-dataset.py");
  execFileSync("python3", [generator, String(transactions), folder], { stdio: ["ignore", "ignore", "inherit"] });
  const documentPath = path.join(folder, "zembra_data.json");
  writeFileSync(documentPath, JSON.stringify(JSON.parse(readFileSync(documentPath, "utf8")), null, 2));
  return documentPath;
}

export function percentile(values, share) {
  const sorted = values.filter((value) => typeof value === "number" && Number.isFinite(value)).sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  const position = (sorted.length - 1) * share;
  const below = Math.floor(position);
  return sorted[below] + (sorted[Math.ceil(position)] - sorted[below]) * (position - below);
}

export const median = (values) => percentile(values, 0.5);

export const ms = (value) => (Number.isFinite(value) ? `${value.toFixed(2)} ms` : "n/a");

export function machine() {
  const cpus = os.cpus();
  let debian = "";
  try {
    debian = ` Debian ${readFileSync("/etc/debian_version", "utf8").trim()},`;
  } catch {
    // Not Debian.
  }
  const load = os.loadavg().map((value) => value.toFixed(1)).join(" ");
  return `${cpus.length} x ${cpus[0]?.model ?? "unknown CPU"},${debian} ${(os.totalmem() / 2 ** 30).toFixed(0)} GB RAM, ` +
    `Node ${process.version}, load average ${load}`;
}
