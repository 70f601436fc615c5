#!/usr/bin/env node
// The money screens in the real app window (build/host/zembra under Xvfb, WebKitGTK, driven by
// WebKitWebDriver), signed in with the generated history as the account's document:
//   home    the home page's totals after an add, from the submit click to the totals on screen;
//   open    the operations screen, from the click on "Details" to its rows in a painted frame;
//   scroll  frame intervals while its list scrolls a step each frame, against a plain page
//           scrolled the same way in the same window (what Xvfb's software drawing allows);
//   search  one typed character in its search box to the list updated and painted;
//   analytics  the analytics page, from the press on its button to its figures in a painted frame, first
//           after a start (its code fetched while the first screen was idle) and again; and a month switch
//           (Alt+←/→) to the page's figures for the other month painted;
//   heap    the page's JavaScript heap (JavaScriptCore's own live size after a full collection)
//           and the web process's anonymous memory, loaded against the same account with an
//           empty history.
// Prints medians with the machine they ran on.
//
// usage: node bench/page/screens.mjs [--transactions 10000,100000] [--runs N] [--only home,open,scroll,search,analytics,heap]

import { readFileSync, statSync } from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { AppWindow, memoryOf, waitFor } from "./window.mjs";
import { generateHistory, listOption, machine, median, ms, option, percentile, wanted, workFolder } from "./support.mjs";

const sizes = listOption("transactions", ["10000", "100000"]).map(Number);
const runs = option("runs", 9);
const work = workFolder("zembra-bench-screens-");
const SEARCH_TEXT = "продукты 150";
const SCROLL_SECONDS = 4;
const FRAME_MS = 1000 / 60;

/** Runs a page-side function with the given arguments and the driver's done callback. */
const inPage = (app, probe, ...args) => app.executeAsync(`(${probe})(...arguments);`, ...args);

// ---- page-side probes (run in the window; each reports through its last argument) ----

/**
 * Arms a watch for the next click (or `eventType`) on `target`: from the event to `changed` holding
 * (checked after the page's own handlers), to the next frame, and to that frame drawn; and the longest
 * the main thread went without running a queued task from the event through the second after it.
 */
function armClickWatch(target, changedExpression, ...rest) {
  const done = rest.pop(); // the driver's callback is always the last argument
  const eventType = rest[0] ?? "click";
  const changed = new Function(`return (${changedExpression});`);
  window.__benchWatch = new Promise((resolve) => {
    const onClick = (event) => {
      if (!event.target.closest(target)) return;
      window.removeEventListener(eventType, onClick);
      const clickedAt = event.timeStamp;
      const heartbeat = new MessageChannel();
      let last = performance.now();
      let longestGap = 0;
      let longestGapEnd = 0;
      heartbeat.port1.onmessage = () => {
        const at = performance.now();
        if (at - last > longestGap) {
          longestGap = at - last;
          longestGapEnd = at;
        }
        last = at;
        heartbeat.port2.postMessage(null);
      };
      heartbeat.port2.postMessage(null);
      const check = () => {
        if (!changed()) return void requestAnimationFrame(check);
        const changedAt = performance.now();
        requestAnimationFrame(() => {
          const frameAt = performance.now();
          // The frame is drawn once its own work has run: a task queued now runs after it.
          setTimeout(() => {
            const paintedAt = performance.now();
            // The frames that follow: what drawing the screen's new look costs the engine.
            const frames = [frameAt];
            const nextFrame = (at) => {
              frames.push(at);
              if (at - frameAt < 1000) requestAnimationFrame(nextFrame);
            };
            requestAnimationFrame(nextFrame);
            setTimeout(() => {
              heartbeat.port1.close();
              const intervals = frames.slice(1).map((at, index) => at - frames[index]).sort((a, b) => a - b);
              resolve({
                changedMs: changedAt - clickedAt,
                frameMs: frameAt - clickedAt,
                paintedMs: paintedAt - clickedAt,
                longestGapMs: longestGap,
                longestGapStartMs: longestGapEnd - longestGap - clickedAt,
                frameIntervalMs: intervals[Math.floor(intervals.length / 2)],
              });
            }, 1000);
          });
        });
      };
      // React renders a click's update in a microtask queued by its own handler, which ran before this one.
      queueMicrotask(check);
    };
    // Bubbling on the window: after the page's handlers on the root.
    window.addEventListener(eventType, onClick);
  });
  done(true);
}

function awaitClickWatch(done) {
  const timeout = new Promise((resolve) => setTimeout(() => resolve({ error: "the watched click changed nothing in 30 s" }), 30_000));
  Promise.race([window.__benchWatch, timeout]).then(done, (error) => done({ error: String(error) }));
}

/** Frame intervals while `selector` (or a plain page made here) scrolls `step` pixels each frame. */
function scrollFrames(selector, step, seconds, done) {
  let scroller = selector && document.querySelector(selector);
  let plain = null;
  if (!scroller) {
    // A plain page in the same window: the app hidden, a static list of text lines in its place.
    plain = document.createElement("div");
    plain.style.cssText = "position:fixed;inset:0;overflow:auto;background:#fff;z-index:2147483647;font:14px sans-serif";
    plain.innerHTML = Array.from({ length: 3000 }, (_, index) => `<div style="height:34px">Line ${index}</div>`).join("");
    document.body.append(plain);
    scroller = plain;
  }
  const times = [];
  const started = performance.now();
  const frame = (at) => {
    times.push(at);
    if (scroller.scrollTop + scroller.clientHeight + step >= scroller.scrollHeight) scroller.scrollTop = 0;
    else scroller.scrollTop += step;
    if (at - started < seconds * 1000) requestAnimationFrame(frame);
    else {
      plain?.remove();
      done(times.slice(1).map((time, index) => time - times[index]));
    }
  };
  requestAnimationFrame(frame);
}

/** Types `text` into `selector` one character a frame; per character: event to list updated, and to its frame. */
function typeByCharacter(selector, listSelector, text, done) {
  const input = document.querySelector(selector);
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  const samples = [];
  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now())));
  const rows = () => document.querySelectorAll(`${listSelector} [role=listitem]`).length;
  (async () => {
    input.focus();
    for (let length = 1; length <= text.length; length++) {
      await nextFrame();
      const list = document.querySelector(listSelector);
      let mutatedAt = null;
      const observer = new MutationObserver(() => (mutatedAt ??= performance.now()));
      observer.observe(list, { childList: true, subtree: true, characterData: true });
      const startedAt = performance.now();
      setValue.call(input, text.slice(0, length));
      input.dispatchEvent(new Event("input", { bubbles: true }));
      await null;
      const updatedAt = mutatedAt ?? performance.now();
      observer.disconnect();
      const frameAt = await nextFrame();
      samples.push({ updatedMs: updatedAt - startedAt, frameMs: frameAt - startedAt, rows: rows() });
    }
    setValue.call(input, "");
    input.dispatchEvent(new Event("input", { bubbles: true }));
    await nextFrame();
    return samples;
  })().then(done, (error) => done({ error: String(error) }));
}

// ---- runner side ----

const TYPE_INTO = `
const [selector, text] = arguments;
const input = document.querySelector(selector);
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, text);
input.dispatchEvent(new Event("input", { bubbles: true }));`;

const text = (app, selector) => app.execute("return document.querySelector(arguments[0])?.textContent ?? null;", selector);

async function homeFigures(app) {
  const samples = [];
  for (let run = 0; run < runs; run++) {
    const before = await text(app, "[data-testid=total-balance]");
    await app.click("[data-testid=add-transaction]");
    await app.waitShown("[data-testid=tx-dialog-add] [data-testid=tx-amount]");
    await app.execute(TYPE_INTO, "[data-testid=tx-amount]", String(100 + run));
    await app.click("[data-testid=tx-dialog-add] .tx-choice-list button");
    const changed = `document.querySelector('[data-testid=total-balance]').textContent !== ${JSON.stringify(before)}`;
    await inPage(app, armClickWatch, "[data-testid=tx-submit]", changed);
    await app.click("[data-testid=tx-submit]");
    samples.push(await inPage(app, awaitClickWatch));
    // The success overlay closes by itself after a few seconds.
    await waitFor(async () => !(await app.shown("[data-testid=tx-success]")), { what: "the success overlay to close" });
  }
  return samples;
}

const OPEN_ROWS = "document.querySelectorAll('[data-testid=detail-operations].open [data-testid=operations-list] [role=listitem]').length > 0";

async function openOperations(app) {
  await inPage(app, armClickWatch, "[data-testid=home-transactions-details]", OPEN_ROWS);
  await app.click("[data-testid=home-transactions-details]");
  return inPage(app, awaitClickWatch);
}

async function closeOperations(app) {
  await app.click("[data-testid=operations-back]");
  await waitFor(async () => !(await app.shown("[data-testid=detail-operations].open")), { what: "the operations screen to close" });
  await sleep(500); // the slide-out
}

async function operationsOpening(app) {
  const samples = [];
  for (let run = 0; run < runs; run++) {
    samples.push(await openOperations(app));
    await closeOperations(app);
  }
  return samples;
}

// The navigation buttons act on the press, not on the click that follows it.
const ANALYTICS_FIGURES = "!document.querySelector('[data-testid=page-analytics]').hasAttribute('inert') && " +
  "!!document.querySelector('[data-testid=page-analytics] [data-figure=month-expense] .figure-value')";
const monthExpense = "document.querySelector('[data-testid=page-analytics] [data-figure=month-expense] .figure-value')?.textContent";

async function openAnalytics(app) {
  await inPage(app, armClickWatch, "[data-testid=nav-analytics]", ANALYTICS_FIGURES, "pointerdown");
  await app.click("[data-testid=nav-analytics]");
  return inPage(app, awaitClickWatch);
}

async function leaveAnalytics(app) {
  await app.click("[data-testid=nav-home]");
  await waitFor(() => app.execute("return document.querySelector('[data-testid=page-analytics]').hasAttribute('inert');"), { what: "the home page" });
  await sleep(500); // the slide
}

/** Opening the analytics page: first after a start (a reload, then the first screen left idle), then again. */
async function analyticsOpening(app, documentPath) {
  const first = [];
  const again = [];
  for (let run = 0; run < runs; run++) {
    await app.signIn(documentPath);
    await app.click("[data-testid=home-prev-month]");
    await sleep(2000);
    first.push(await openAnalytics(app));
    await leaveAnalytics(app);
    again.push(await openAnalytics(app));
    await leaveAnalytics(app);
  }
  return { first, again };
}

/** Alt+← and Alt+→ in turn on the analytics page: from the key to the other month's figures painted. */
async function monthSwitching(app) {
  await openAnalytics(app);
  const samples = [];
  for (let run = 0; run < runs * 2; run++) {
    const before = await app.execute(`return ${monthExpense};`);
    await inPage(app, armClickWatch, "html", `${monthExpense} !== ${JSON.stringify(before)}`, "keydown");
    await app.pressWithAlt(run % 2 === 0 ? "ArrowLeft" : "ArrowRight");
    samples.push(await inPage(app, awaitClickWatch));
  }
  await leaveAnalytics(app);
  return samples;
}

function frameFigures(intervals) {
  const dropped = intervals.reduce((sum, interval) => sum + Math.max(0, Math.round(interval / FRAME_MS) - 1), 0);
  const seconds = intervals.reduce((sum, interval) => sum + interval, 0) / 1000;
  return { median: median(intervals), p95: percentile(intervals, 0.95), dropped, frames: intervals.length, fps: intervals.length / seconds };
}

async function scrolling(app) {
  await openOperations(app);
  const list = frameFigures(await inPage(app, scrollFrames, "[data-testid=operations-list]", 3 * 34, SCROLL_SECONDS));
  const plain = frameFigures(await inPage(app, scrollFrames, null, 3 * 34, SCROLL_SECONDS));
  await closeOperations(app);
  return { list, plain };
}

async function searching(app) {
  await openOperations(app);
  const samples = [];
  for (let run = 0; run < runs; run++) {
    samples.push(...(await inPage(app, typeByCharacter, "[data-testid=operations-search]", "[data-testid=operations-list]", SEARCH_TEXT)));
  }
  await closeOperations(app);
  return samples;
}

/** Live sizes (kB) that JavaScriptCore logged after each collection of the page's heap, from log offset `from`. */
function pageCollections(app, from) {
  const maps = readFileSync(`/proc/${app.webProcessPid}/maps`, "utf8").split("\n").map((line) => /^([0-9a-f]+)-([0-9a-f]+)/.exec(line)).filter(Boolean);
  // The host process logs its own collections to the same stream: the page's heap lives in the web process.
  const inWebProcess = (address) => maps.some((range) => BigInt(`0x${range[1]}`) <= address && address < BigInt(`0x${range[2]}`));
  const sizes = [];
  for (const line of app.log().slice(from).split("\n")) {
    const logged = /^\[GC<(0x[0-9a-f]+)>: .*=> (\d+)kb.*END\]/.exec(line);
    if (logged && inWebProcess(BigInt(logged[1]))) sizes.push(Number(logged[2]));
  }
  return sizes;
}

/** Allocates short-lived garbage until two collections have run over what the page keeps; the last one's live size. */
async function settledHeapKb(app) {
  const from = app.log().length;
  for (let round = 0; round < 100; round++) {
    await inPage(app, function churn(done) {
      let junk = [];
      for (let index = 0; index < 1_000_000; index++) {
        junk.push({ index });
        if (junk.length === 10_000) junk = [];
      }
      done(junk.length);
    });
    const sizes = pageCollections(app, from);
    if (sizes.length >= 2) return sizes.at(-1);
  }
  return NaN;
}

/** The heap and the web process's anonymous memory with the account's history loaded, and with an empty one. */
async function heap(size, documentPath, emptyPath) {
  // Every collection full, so each logged size is the live heap, not an eden estimate.
  const options = { JSC_logGC: "1", JSC_useGenerationalGC: "0" };
  const figures = {};
  for (const [name, document] of [["empty", emptyPath], ["loaded", documentPath]]) {
    const app = await AppWindow.start(path.join(work, `heap-${size}-${name}`), options);
    try {
      await app.signIn(document);
      await sleep(2000);
      figures[name] = { liveKb: await settledHeapKb(app), anonymousKb: memoryOf(app.webProcessPid).Anonymous };
    } finally {
      await app.close();
    }
  }
  return figures;
}

const kb = (value) => `${(value / 1024).toFixed(1)} MiB`;

function row(label, value, target = "") {
  console.log(`  ${label.padEnd(70)} ${value.padStart(12)}  ${target}`);
}

console.log(`Machine: ${machine()}`);
const emptyPath = generateHistory(0, path.join(work, "history-0"));
for (const size of sizes) {
  const documentPath = generateHistory(size, path.join(work, `history-${size}`));
  const documentBytes = statSync(documentPath).size;
  console.log(`\n${size} transactions (${(documentBytes / 1e6).toFixed(1)} MB document), app window, medians of ${runs}:`);
  if (["home", "open", "scroll", "search", "analytics"].some(wanted)) {
    const app = await AppWindow.start(path.join(work, `screens-${size}`));
    try {
      row("signed in: reload to the main shell with the history", ms(await app.signIn(documentPath)));
      await sleep(2000);
      if (wanted("home")) {
        const samples = await homeFigures(app);
        row("home: submit click to totals changed in the page", ms(median(samples.map((s) => s.changedMs))));
        row("home: submit click to the frame with them", ms(median(samples.map((s) => s.frameMs))), "target <= 16 ms (100k)");
        row("home: submit click to that frame drawn", ms(median(samples.map((s) => s.paintedMs))));
        row("home: frame interval in the second after (success overlay, median)", ms(median(samples.map((s) => s.frameIntervalMs))));
        row("home: longest main-thread task, click to a second after (median / worst)",
          `${ms(median(samples.map((s) => s.longestGapMs)))} / ${ms(Math.max(...samples.map((s) => s.longestGapMs)))}`, "target < 50 ms");
        row("home: that task began after the click (median)", ms(median(samples.map((s) => s.longestGapStartMs))));
      }
      // The current month is nearly empty in the generated history: the screens show the month before.
      await app.click("[data-testid=home-prev-month]");
      const monthRows = await app.execute("return document.querySelectorAll('[data-testid=detail-operations] [role=listitem]').length;");
      if (wanted("open")) {
        const samples = await operationsOpening(app);
        row(`operations: click to rows in the page (${monthRows} rows rendered)`, ms(median(samples.map((s) => s.changedMs))));
        row("operations: click to the frame with its rows", ms(median(samples.map((s) => s.frameMs))), "target <= 100 ms (100k)");
        row("operations: click to that frame drawn", ms(median(samples.map((s) => s.paintedMs))));
        row("operations: frame interval in the second after (slide-in, median)", ms(median(samples.map((s) => s.frameIntervalMs))));
      }
      if (wanted("scroll")) {
        const { list, plain } = await scrolling(app);
        for (const [name, figures] of [["operations list", list], ["plain page, same window", plain]]) {
          row(`scroll ${name}: frame interval median / 95th percentile`, `${ms(figures.median)} / ${ms(figures.p95)}`, "target 16.7 ms (60 fps)");
          row(`scroll ${name}: frames per second, frames dropped of ${figures.frames + figures.dropped}`,
            `${figures.fps.toFixed(1)}, ${figures.dropped}`);
        }
      }
      if (wanted("search")) {
        const samples = await searching(app);
        row(`search: keystroke to list updated ("${SEARCH_TEXT}", last: ${samples.at(-1).rows} rows)`, ms(median(samples.map((s) => s.updatedMs))),
          "target <= 16 ms (10k), 50 ms (100k)");
        row("search: keystroke to the frame with it", ms(median(samples.map((s) => s.frameMs))));
      }
      if (wanted("analytics")) {
        // Between the history's last full month (chosen above) and the one before it.
        const samples = await monthSwitching(app);
        row("analytics month switch: key to the figures changed in the page", ms(median(samples.map((s) => s.changedMs))));
        row("analytics month switch: key to the frame with them", ms(median(samples.map((s) => s.frameMs))), "target <= 50 ms (100k)");
        row("analytics month switch: key to that frame drawn", ms(median(samples.map((s) => s.paintedMs))));
        row("analytics month switch: longest main-thread task (median / worst)",
          `${ms(median(samples.map((s) => s.longestGapMs)))} / ${ms(Math.max(...samples.map((s) => s.longestGapMs)))}`);
        const { first, again } = await analyticsOpening(app, documentPath);
        for (const [name, opened] of [["first after a start", first], ["again", again]]) {
          row(`analytics open, ${name}: press to its figures in the page`, ms(median(opened.map((s) => s.changedMs))));
          row(`analytics open, ${name}: press to the frame with them`, ms(median(opened.map((s) => s.frameMs))), "target <= 100 ms (100k)");
          row(`analytics open, ${name}: press to that frame drawn`, ms(median(opened.map((s) => s.paintedMs))));
          row(`analytics open, ${name}: longest main-thread task (median / worst)`,
            `${ms(median(opened.map((s) => s.longestGapMs)))} / ${ms(Math.max(...opened.map((s) => s.longestGapMs)))}`);
        }
      }
    } finally {
      await app.close();
    }
  }
  if (wanted("heap")) {
    const { empty, loaded } = await heap(size, documentPath, emptyPath);
    row("JS heap (live after a full collection): loaded / empty history", `${kb(loaded.liveKb)} / ${kb(empty.liveKb)}`);
    row("  loaded heap / document size", `${((loaded.liveKb * 1024) / documentBytes).toFixed(2)}`, "target <= 3 (10k)");
    row("web process anonymous memory: loaded / empty history", `${kb(loaded.anonymousKb)} / ${kb(empty.anonymousKb)}`);
  }
}
