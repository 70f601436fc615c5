#!/usr/bin/env node
// One addTransaction on the 10 000-transaction document, and the figures recomputed, measured
// in Node (durable = the change batch appended to a journal file with fdatasync, as the host
// does), in Chromium (durable = the batch sent over loopback to this process, which appends it
// the same way) and, when the host is built, in the real app window under Xvfb (durable = the
// host's own apply_document_changes), driven through WebKitWebDriver. Prints medians with the
// machine they ran on.
//
// usage: node bench/page/run.mjs [--runs N] [--transactions N] [--only node|chromium|window]

import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { copyFileSync, existsSync, mkdirSync, promises as fs, readFileSync } from "node:fs";
import path from "node:path";
import vm from "node:vm";
import { generateHistory, machine, median, ms, option, repo, uiDir, wanted, workFolder } from "./support.mjs";
import { AppWindow, appBinary } from "./window.mjs";

const requireFromUi = createRequire(path.join(uiDir, "package.json"));
const runs = option("runs", 15);
const transactions = option("transactions", 10000);
const work = workFolder("zembra-bench-page-");

/** The host's way for a change: the batch appended to the folder's journal and flushed to disk. */
async function appendDurably(folder, changes) {
  const file = await fs.open(path.join(folder, "zembra_data.journal"), "a");
  try {
    await file.writeFile(`${JSON.stringify(changes)}\n`);
    await file.datasync();
  } finally {
    await file.close();
  }
}

function report(where, result) {
  const adds = result.adds;
  // The first add may still meet records whose text was never made; later ones show the steady state.
  const rows = [
    ["parse + complete the document", result.parseMs, ""],
    ["JSON.stringify of the whole document (what each change cost before)", median(result.plainStringifyMs), ""],
    ["addTransaction: new figures computed", median(adds.map((a) => a.figuresMs)), "target <= 16 ms on screen"],
    ["addTransaction: next frame begins", median(adds.map((a) => a.frameMs)), "target <= 16 ms"],
    ["addTransaction: change batch handed to the write", median(adds.map((a) => a.batchMs)), ""],
    ["addTransaction: durable on disk", median(adds.map((a) => a.durableMs)), "target <= 30 ms (10k), 50 ms (100k)"],
    ["addTransaction: longest main-thread task, call to durable", median(adds.map((a) => a.longestStallMs)), "target < 50 ms"],
    ["  the same, worst add", Math.max(...adds.map((a) => a.longestStallMs)), ""],
    ["balance + savings + month totals from scratch", median(result.recomputeMs), "target <= 5 ms"],
  ];
  const batchBytes = median(adds.map((a) => a.batchBytes));
  console.log(`\n${where}: ${result.transactions} transactions, ${result.activities} journal entries, ` +
    `${(result.documentBytes / 1e6).toFixed(1)} MB; medians of ${adds.length} adds`);
  for (const [label, value, target] of rows) console.log(`  ${label.padEnd(66)} ${ms(value).padStart(10)}  ${target}`);
  console.log(`  ${"addTransaction: bytes sent to the host".padEnd(66)} ${String(batchBytes).padStart(10)}`);
}

function buildBundle() {
  execFileSync("npx", ["vite", "build", "--config", path.join(repo, "bench/page/vite.config.mjs")], { cwd: uiDir, stdio: "inherit" });
  return readFileSync(path.join(repo, "build/bench-page/measure.js"), "utf8");
}

function makeDataset() {
  const documentPath = generateHistory(transactions, path.join(work, "dataset"));
  return { documentPath, documentText: readFileSync(documentPath, "utf8") };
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
  return globalThis.zembraBench.runBench({ documentText, runs, applyDurably: (changes) => appendDurably(folder, changes) });
}

/** Serves the bundle, the document and a durable write endpoint on 127.0.0.1. */
async function startPageServer(bundle, documentText) {
  const folder = path.join(work, "chromium");
  await fs.mkdir(folder, { recursive: true });
  await fs.writeFile(path.join(folder, "zembra_data.json"), documentText);
  const server = createServer(async (request, response) => {
    if (request.method === "POST" && request.url === "/apply") {
      const chunks = [];
      for await (const chunk of request) chunks.push(chunk);
      await appendDurably(folder, JSON.parse(Buffer.concat(chunks).toString("utf8")));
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
        applyDurably: async (changes) => {
          await fetch("/apply", { method: "POST", body: JSON.stringify(changes) });
        },
        nextFrame: () => new Promise((resolve) => requestAnimationFrame(() => resolve())),
      });
    }, runs);
  } finally {
    await browser.close();
    server.close();
  }
}

/**
 * The page-side measurement run inside the app's own window, writing through the host. The document
 * reaches the page from the data folder through the host's document address, as the app loads it.
 */
async function inAppWindow(bundle, documentPath) {
  const app = await AppWindow.start(path.join(work, "app-window"));
  try {
    mkdirSync(app.dataDirFolder("bench"), { recursive: true });
    copyFileSync(documentPath, path.join(app.dataDirFolder("bench"), "zembra_data.json"));
    const script = `${bundle}
      const [runCount, done] = arguments;
      const invoke = (command, args) => window.zembraHost.invoke(command, args);
      fetch("zembra://app/documents?dataDir=bench")
        .then((response) => response.text())
        .then((documentText) => zembraBench.runBench({
          documentText,
          runs: runCount,
          applyDurably: (changes) => invoke("apply_document_changes", { dataDir: "bench", changes }),
          nextFrame: () => new Promise((resolve) => requestAnimationFrame(() => resolve())),
        }))
        .then(done, (error) => done({ error: String(error) }));`;
    return await app.executeAsync(script, runs);
  } finally {
    await app.close();
  }
}

const bundle = buildBundle();
const { documentPath, documentText } = makeDataset();
console.log(`Machine: ${machine()}`);
if (wanted("node")) report("Node", await inNode(bundle, documentText));
if (wanted("chromium")) report("Chromium (headless, Debian's chromium)", await inChromium(bundle, documentText));
/** The disk's own floor for a durable change: 1 KB appended and fdatasync'd, timed inside one Python process. */
function bareAppendMs(folder, count) {
  const script = `import json, os, sys, time
fd = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
times = []
for _ in range(int(sys.argv[2])):
    started = time.monotonic()
    os.write(fd, b"x" * 1023 + b"\\n")
    os.fdatasync(fd)
    times.append((time.monotonic() - started) * 1000)
    time.sleep(0.05)
print(json.dumps(times))`;
  return JSON.parse(execFileSync("python3", ["-c", script, path.join(folder, "bare.journal"), String(count)], { encoding: "utf8" }));
}

if (wanted("window")) {
  if (existsSync(appBinary)) {
    report("App window (build/host/zembra under Xvfb, WebKitGTK, writes through the host)", await inAppWindow(bundle, documentPath));
    console.log(`  ${"bare 1 KB append + fdatasync, same disk, just after".padEnd(66)} ${ms(median(bareAppendMs(work, runs))).padStart(10)}`);
  } else {
    console.log(`\nApp window: skipped, ${appBinary} is not built`);
  }
}
