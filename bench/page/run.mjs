#!/usr/bin/env node
// One addTransaction on the 10 000-transaction document, and the figures recomputed, measured
// in Node (durable = the change batch appended to a journal file with fdatasync, as the host
// does), in Chromium (durable = the batch sent over loopback to this process, which appends it
// the same way) and, when the host is built, in the real app window under Xvfb (durable = the
// host's own apply_document_changes), driven through WebKitWebDriver. Prints medians with the
// machine they ran on.
//
// usage: node bench/page/run.mjs [--runs N] [--transactions N] [--only node|chromium|window]

import { execFileSync, spawn } from "node:child_process";
import { createServer } from "node:http";
import { createServer as createNetServer } from "node:net";
import { createRequire } from "node:module";
import { existsSync, mkdirSync, mkdtempSync, promises as fs, readFileSync, rmSync } from "node:fs";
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
const onlyIndex = process.argv.indexOf("--only");
const wanted = (where) => onlyIndex < 0 || process.argv[onlyIndex + 1] === where;
const transactions = option("transactions", 10000);

const work = mkdtempSync(path.join(os.tmpdir(), "zembra-bench-page-"));
process.on("exit", () => rmSync(work, { recursive: true, force: true }));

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

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createNetServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** Starts Xvfb on a display it picks itself. */
function startXvfb() {
  return new Promise((resolve, reject) => {
    const xvfb = spawn("Xvfb", ["-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], { stdio: ["ignore", "pipe", "ignore"] });
    xvfb.once("error", reject);
    xvfb.stdout.once("data", (chunk) => resolve({ xvfb, display: `:${String(chunk).trim()}` }));
  });
}

async function webDriver(base, method, route, body) {
  const response = await fetch(`${base}${route}`, {
    method,
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = await response.json();
  if (!response.ok) throw new Error(`WebDriver ${route}: ${JSON.stringify(answer.value ?? answer).slice(0, 500)}`);
  return answer.value;
}

async function untilReachable(base) {
  for (let attempt = 0; attempt < 100; attempt++) {
    try {
      await fetch(`${base}/status`);
      return;
    } catch {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
  throw new Error("WebKitWebDriver did not start");
}

/** The page-side measurement run inside the app's own window, writing through the host. */
async function inAppWindow(bundle, documentText) {
  const binary = path.join(repo, "build/host/zembra");
  if (!existsSync(binary)) return null;
  const home = path.join(work, "app-home");
  const environment = { ...process.env, HOME: home, GDK_BACKEND: "x11", XDG_RUNTIME_DIR: path.join(home, "runtime") };
  for (const [name, folder] of [["XDG_CONFIG_HOME", "config"], ["XDG_DATA_HOME", "data"], ["XDG_CACHE_HOME", "cache"]]) {
    environment[name] = path.join(home, folder);
  }
  delete environment.WAYLAND_DISPLAY;
  mkdirSync(environment.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  const { xvfb, display } = await startXvfb();
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { env: { ...environment, DISPLAY: display }, stdio: "ignore" });
  const base = `http://127.0.0.1:${port}`;
  let session = null;
  try {
    await untilReachable(base);
    const created = await webDriver(base, "POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation"] } } },
    });
    session = created.sessionId;
    await webDriver(base, "POST", `/session/${session}/timeouts`, { script: 600_000 });
    const script = `${bundle}
      const [documentText, runCount, done] = arguments;
      const invoke = (command, args) => window.zembraHost.invoke(command, args);
      invoke("load_zembra_data", { dataDir: "bench" })
        .then(() => invoke("save_zembra_data", { dataDir: "bench", data: documentText }))
        .then(() => zembraBench.runBench({
          documentText,
          runs: runCount,
          applyDurably: (changes) => invoke("apply_document_changes", { dataDir: "bench", changes }),
          nextFrame: () => new Promise((resolve) => requestAnimationFrame(() => resolve())),
        }))
        .then(done, (error) => done({ error: String(error) }));`;
    const result = await webDriver(base, "POST", `/session/${session}/execute/async`, { script, args: [documentText, runs] });
    if (result?.error) throw new Error(result.error);
    return result;
  } finally {
    if (session) await webDriver(base, "DELETE", `/session/${session}`).catch(() => undefined);
    driver.kill();
    xvfb.kill();
  }
}

const bundle = buildBundle();
const documentText = makeDataset();
console.log(`Machine: ${machine()}`);
if (wanted("node")) report("Node", await inNode(bundle, documentText));
if (wanted("chromium")) report("Chromium (headless, Debian's chromium)", await inChromium(bundle, documentText));
if (wanted("window")) {
  const inWindow = await inAppWindow(bundle, documentText);
  if (inWindow) report("App window (build/host/zembra under Xvfb, WebKitGTK, writes through the host)", inWindow);
  else console.log("\nApp window: skipped, build/host/zembra is not built");
}
