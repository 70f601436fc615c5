// The real app window for page benchmarks: build/host/zembra under its own Xvfb, in a sandbox of
// its own (HOME and XDG folders), driven through WebKitWebDriver.

import { spawn } from "node:child_process";
import { closeSync, copyFileSync, existsSync, mkdirSync, openSync, readFileSync, readdirSync, readlinkSync } from "node:fs";
import { createServer as createNetServer } from "node:net";
import path from "node:path";
import { repo } from "./support.mjs";

export const appBinary = path.resolve(process.env.ZEMBRA_BINARY ?? path.join(repo, "build/host/zembra"));

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const BENCH_ACCOUNT = "bench";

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

const sleep = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

export async function waitFor(condition, { timeout = 30_000, interval = 100, what = "condition" } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const result = await condition();
    if (result) return result;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

function parentOf(pid) {
  return Number(readFileSync(`/proc/${pid}/stat`, "utf8").split(") ").pop().split(" ")[1]);
}

/** Processes whose parent is `parent`, optionally only those running `executable`. */
function childrenOf(parent, executable) {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (parentOf(entry) !== parent) continue;
      if (executable && path.basename(readlinkSync(`/proc/${entry}/exe`)) !== executable) continue;
      found.push(Number(entry));
    } catch {
      // Ended meanwhile.
    }
  }
  return found;
}

/** kB figures of /proc/PID/smaps_rollup (Rss, Pss, Anonymous, Private_Dirty, …). */
export function memoryOf(pid) {
  const figures = {};
  for (const line of readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").split("\n")) {
    const match = /^(\w+):\s+(\d+) kB/.exec(line);
    if (match) figures[match[1]] = Number(match[2]);
  }
  return figures;
}

export class AppWindow {
  /** Starts the app in a sandbox below `root`; extra environment (e.g. JSC_ options) goes to the app. */
  static async start(root, extraEnvironment = {}) {
    if (!existsSync(appBinary)) throw new Error(`${appBinary} is not built`);
    const app = new AppWindow(root);
    await app.#start(extraEnvironment);
    return app;
  }

  constructor(root) {
    this.root = root;
    this.dataFolder = path.join(root, "data", "com.zembra.app");
    this.logPath = path.join(root, "driver-and-app.log");
  }

  async #start(extraEnvironment) {
    const environment = { ...process.env, HOME: path.join(this.root, "home"), GDK_BACKEND: "x11", NO_AT_BRIDGE: "1" };
    for (const name of Object.keys(environment)) {
      if (/^(XDG_|DBUS_|WAYLAND_|ZEMBRA_)/.test(name)) delete environment[name];
    }
    for (const [name, folder] of [["XDG_CONFIG_HOME", "config"], ["XDG_DATA_HOME", "data"], ["XDG_CACHE_HOME", "cache"], ["XDG_RUNTIME_DIR", "runtime"]]) {
      environment[name] = path.join(this.root, folder);
      mkdirSync(environment[name], { recursive: true, mode: 0o700 });
    }
    mkdirSync(environment.HOME, { recursive: true });
    // No session bus: nothing autolaunches one on the display.
    environment.DBUS_SESSION_BUS_ADDRESS = `unix:path=${this.root}/no-session-bus`;
    Object.assign(environment, extraEnvironment);
    const { xvfb, display } = await startXvfb();
    this.xvfb = xvfb;
    environment.DISPLAY = display;
    const port = await freePort();
    const log = openSync(this.logPath, "a");
    this.driver = spawn("WebKitWebDriver", [`--port=${port}`], { env: environment, stdio: ["ignore", log, log] });
    closeSync(log);
    this.base = `http://127.0.0.1:${port}`;
    await waitFor(() => fetch(`${this.base}/status`).then(() => true, () => false), { what: "WebKitWebDriver" });
    const created = await this.#call("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: appBinary, args: ["--automation"] } } },
    });
    this.session = created.sessionId;
    await this.#call("POST", `/session/${this.session}/timeouts`, { script: 1_800_000 });
    await waitFor(() => this.execute("return !!(window.zembraHost && document.readyState === 'complete');").catch(() => false), {
      what: "the page and its host interface",
    });
  }

  async #call(method, route, body) {
    const response = await fetch(`${this.base}${route}`, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`WebDriver ${route}: ${JSON.stringify(answer.value ?? answer).slice(0, 500)}`);
    return answer.value;
  }

  execute(script, ...args) {
    return this.#call("POST", `/session/${this.session}/execute/sync`, { script, args });
  }

  /** Runs `script` with a `done` callback as its last argument; a `{ error }` answer throws. */
  async executeAsync(script, ...args) {
    const result = await this.#call("POST", `/session/${this.session}/execute/async`, { script, args });
    if (result && typeof result === "object" && "error" in result) throw new Error(result.error);
    return result;
  }

  shown(selector) {
    return this.execute("return !!document.querySelector(arguments[0]);", selector);
  }

  waitShown(selector, timeout = 30_000) {
    return waitFor(() => this.shown(selector), { timeout, what: selector });
  }

  /** A real pointer click through the driver, once nothing covers the element. */
  async click(selector) {
    await this.waitShown(selector);
    await waitFor(async () => {
      const element = await this.#call("POST", `/session/${this.session}/element`, { using: "css selector", value: selector });
      try {
        await this.#call("POST", `/session/${this.session}/element/${element[ELEMENT]}/click`, {});
        return true;
      } catch (error) {
        if (/intercepted|not interactable/.test(String(error))) return false;
        throw error;
      }
    }, { timeout: 20_000, interval: 250, what: `${selector} to take a click` });
  }

  /** Presses Alt with a key (a WebDriver key name such as "ArrowLeft") as a person would. */
  async pressWithAlt(key) {
    const value = { Alt: "\uE00A", ArrowLeft: "\uE012", ArrowRight: "\uE014" };
    const actions = [
      { type: "keyDown", value: value.Alt },
      { type: "keyDown", value: value[key] },
      { type: "keyUp", value: value[key] },
      { type: "keyUp", value: value.Alt },
    ];
    await this.#call("POST", `/session/${this.session}/actions`, { actions: [{ type: "key", id: "keyboard", actions }] });
    await this.#call("DELETE", `/session/${this.session}/actions`);
  }

  /** Signs the bench account in with `documentPath` as its document and waits for the main shell. */
  async signIn(documentPath) {
    const folder = path.join(this.dataFolder, "profiles", `user_${BENCH_ACCOUNT}`);
    mkdirSync(folder, { recursive: true });
    copyFileSync(documentPath, path.join(folder, "zembra_data.json"));
    await this.execute(
      "localStorage.setItem('zembra_auth_user', arguments[0]);" +
        "localStorage.setItem('zembra_auth_remember_me', 'true');" +
        `localStorage.setItem('zembra_currency_configured_${BENCH_ACCOUNT}', 'true');` +
        "location.reload();",
      JSON.stringify({ id: BENCH_ACCOUNT, email: "bench@example.org", name: "Bench" }),
    );
    const started = Date.now();
    await waitFor(
      () =>
        this.execute("return !!document.querySelector('[data-testid=main-shell]') && !document.querySelector('[data-testid=loading-screen]');")
          .catch((error) => {
            if (/invalid session id/.test(String(error))) throw error; // the app ended
            return false; // while the page reloads
          }),
      { timeout: 900_000, interval: 200, what: "the main shell with the history" },
    );
    return Date.now() - started;
  }

  /** A folder for a named data directory, as the host resolves it (below `profiles`). */
  dataDirFolder(name) {
    return path.join(this.dataFolder, "profiles", name);
  }

  get hostPid() {
    return childrenOf(this.driver.pid, path.basename(appBinary))[0];
  }

  /** The WebKit web process that runs the page. */
  get webProcessPid() {
    return childrenOf(this.hostPid, "WebKitWebProcess")[0];
  }

  log() {
    return readFileSync(this.logPath, "utf8");
  }

  async close() {
    if (this.session) await this.#call("DELETE", `/session/${this.session}`).catch(() => undefined);
    this.driver?.kill();
    this.xvfb?.kill();
  }
}
