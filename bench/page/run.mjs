#!/usr/bin/env node
// One addTransaction on the 10 000-transaction document, and the figures recomputed, measured
// in Node (durable = temp file, fsync, rename, as the host writes) and in Chromium (durable =
// the text sent over loopback to this process, which writes it the same way). Prints medians
// with the machine they ran on.
//
// usage: node bench/page/run.mjs [--runs N] [--transactions N]

import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { mkdtempSync, promises as fs, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import vm from "node:vm";

const repo = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
const uiDir = path.join(repo, "ui");
const requireFromUi = createRequire(path.join(uiDir, "package.json"));

function option(name, fallback) {
  const index = process.argv.indexOf(`--${name}`);
  return index > 0 ? Number(process.argv[index + 1]) : fallback;
}
const runs = option("runs", 15);
const transactions = option("transactions", 10000);

const work = mkdtempSync(path.join(os.tmpdir(), "zembra-bench-page-"));
process.on("exit", () => rmSync(work, { recursive: true, force: true }));

/** The host's way: the old file kept as .bak, the new text written to a temp file, flushed, renamed, folder flushed. */
async function writeDurably(folder, text) {
  const target = path.join(folder, "zembra_data.json");
  const temporary = `${target}.tmp`;
  await fs.copyFile(target, `${target}.bak`).catch(() => undefined);
  const file = await fs.open(temporary, "w");
  try {
    await file.writeFile(text);
    await file.sync();
  } finally {
    await file.close();
  }
  await fs.rename(temporary, target);
  const directory = await fs.open(folder, "r");
  try {
    await directory.sync();
  } finally {
    await directory.close();
  }
}

function median(values) {
  const sorted = values.filter((value) => typeof value === "number").sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const ms = (value) => (Number.isFinite(value) ? `${value.toFixed(2)} ms` : "n/a");

function report(where, result) {
  const adds = result.adds;
  // The first add may still meet records whose text was never made; later ones show the steady state.
  const rows = [
    ["parse + complete the document", result.parseMs, ""],
    ["JSON.stringify of the whole document (for comparison)", median(result.plainStringifyMs), ""],
    ["serialise a just-loaded document (no text to reuse)", result.coldSerializeMs, ""],
    ["addTransaction: new figures computed", median(adds.map((a) => a.figuresMs)), "target <= 16 ms on screen"],
    ["addTransaction: next frame begins", median(adds.map((a) => a.frameMs)), "target <= 16 ms"],
    ["addTransaction: serialised text handed to the write", median(adds.map((a) => a.textMs)), ""],
    ["addTransaction: durable on disk", median(adds.map((a) => a.durableMs)), "target <= 30 ms"],
    ["first addTransaction after load (text made while idle): durable", adds[0]?.durableMs, ""],
    ["balance + savings + month totals from scratch", median(result.recomputeMs), "target <= 5 ms"],
  ];
  console.log(`\n${where}: ${result.transactions} transactions, ${result.activities} journal entries, ` +
    `${(result.documentBytes / 1e6).toFixed(1)} MB; medians of ${adds.length} adds`);
  for (const [label, value, target] of rows) console.log(`  ${label.padEnd(58)} ${ms(value).padStart(10)}  ${target}`);
}

function machine() {
  const cpus = os.cpus();
  let debian = "";
  try {
    debian = ` Debian ${readFileSync("/etc/debian_version", "utf8").trim()},`;
  } catch {
    // Not Debian.
  }
  return `${cpus.length} x ${cpus[0]?.model ?? "unknown CPU"},${debian} ${(os.totalmem() / 2 ** 30).toFixed(0)} GB RAM, Node ${process.version}`;
}

function buildBundle() {
  execFileSync("npx", ["vite", "build", "--config", path.join(repo, "bench/page/vite.config.mjs")], { cwd: uiDir, stdio: "inherit" });
  return readFileSync(path.join(repo, "build/bench-page/measure.js"), "utf8");
}

function makeDataset() {
  const dataset = path.join(work, "dataset");
  execFileSync("python3", [path.join(repo, "../shared/tools/gen-dataset.py"), String(transactions), dataset], { stdio: "inherit" });
  return readFileSync(path.join(dataset, "zembra_data.json"), "utf8");
}

function memoryStorage() {
  const entries = new Map();
  return {
    getItem: (key) => (entries.has(key) ? entries.get(key) : null),
    setItem: (key, value) => void entries.set(key, String(value)),
    removeItem: (key) => void entries.delete(key),
    clear: () => entries.clear(),
    key: (index) => [...entries.keys()][index] ?? null,
    get length() {
      return entries.size;
    },
  };
}

async function inNode(bundle, documentText) {
  globalThis.localStorage = memoryStorage();
  globalThis.sessionStorage = memoryStorage();
  vm.runInThisContext(bundle);
  const folder = path.join(work, "node");
  await fs.mkdir(folder, { recursive: true });
  await fs.writeFile(path.join(folder, "zembra_data.json"), documentText);
  return globalThis.zembraBench.runBench({ documentText, runs, writeDurably: (text) => writeDurably(folder, text) });
}

/** Serves the bundle, the document and a durable write endpoint on 127.0.0.1. */
async function startPageServer(bundle, documentText) {
  const folder = path.join(work, "chromium");
  await fs.mkdir(folder, { recursive: true });
  await fs.writeFile(path.join(folder, "zembra_data.json"), documentText);
  const server = createServer(async (request, response) => {
    if (request.method === "POST" && request.url === "/save") {
      const chunks = [];
      for await (const chunk of request) chunks.push(chunk);
      await writeDurably(folder, Buffer.concat(chunks));
      response.end("true");
    } else if (request.url === "/document.json") {
      response.setHeader("Content-Type", "application/json; charset=utf-8");
      response.end(documentText);
    } else if (request.url === "/measure.js") {
      response.setHeader("Content-Type", "text/javascript; charset=utf-8");
      response.end(bundle);
    } else {
      response.setHeader("Content-Type", "text/html; charset=utf-8");
      response.end('<!doctype html><meta charset="utf-8"><div id="root">bench</div><script src="/measure.js"></script>');
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { server, url: `http://127.0.0.1:${server.address().port}/` };
}

async function inChromium(bundle, documentText) {
  const { chromium } = requireFromUi("playwright-core");
  const { server, url } = await startPageServer(bundle, documentText);
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true });
  try {
    const page = await browser.newPage();
    await page.goto(url);
    return await page.evaluate(async (runCount) => {
      const documentText = await (await fetch("/document.json")).text();
      return window.zembraBench.runBench({
        documentText,
        runs: runCount,
        writeDurably: async (text) => {
          await fetch("/save", { method: "POST", body: text });
        },
        nextFrame: () => new Promise((resolve) => requestAnimationFrame(() => resolve())),
      });
    }, runs);
  } finally {
    await browser.close();
    server.close();
  }
}

const bundle = buildBundle();
const documentText = makeDataset();
console.log(`Machine: ${machine()}`);
report("Node", await inNode(bundle, documentText));
report("Chromium (headless, Debian's chromium)", await inChromium(bundle, documentText));
