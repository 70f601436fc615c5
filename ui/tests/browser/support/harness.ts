// Serves the built page with its /api proxied to a real account service, and drives it in
// Debian's Chromium. Builds nothing: scripts/test.sh has built ui/dist and the service.

import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type BrowserContext, type Page } from "playwright-core";
import { preview, type PreviewServer } from "vite";
import { startService, type RunningService } from "../../support/service";

const UI_ROOT = fileURLToPath(new URL("../../..", import.meta.url));
const CHROMIUM = "/usr/bin/chromium";
export const ARTIFACTS = join(UI_ROOT, "test-results");
export const WINDOW_SIZE = { width: 550, height: 800 };

const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => (typeof address === "object" && address ? resolve(address.port) : reject(new Error("no port"))));
    });
  });
}

export interface Harness {
  /** Address of the served page. */
  pageUrl: string;
  service: RunningService;
  context: BrowserContext;
  stop(): Promise<void>;
}

/** The account service, the page server in front of it and a fresh browser profile. */
export async function startHarness(): Promise<Harness> {
  if (!existsSync(join(UI_ROOT, "dist", "index.html"))) {
    throw new Error("ui/dist is missing: build the page first (cd ui && npm run build)");
  }
  const port = await freePort();
  const pageUrl = `http://127.0.0.1:${port}`;
  const service = await startService({ allowedOrigins: [pageUrl] });
  let server: PreviewServer | undefined;
  const profile = mkdtempSync(join(tmpdir(), "zembra-chromium-"));
  try {
    server = await preview({
      configFile: false,
      root: UI_ROOT,
      logLevel: "silent",
      preview: {
        host: "127.0.0.1",
        port,
        strictPort: true,
        open: false,
        proxy: { "/api": { target: service.baseUrl, ws: true } },
      },
    });
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      args: CHROMIUM_ARGS,
      viewport: WINDOW_SIZE,
    });
    const running = server;
    return {
      pageUrl,
      service,
      context,
      async stop() {
        await context.close();
        await running.close();
        await service.stop();
        rmSync(profile, { recursive: true, force: true });
      },
    };
  } catch (error) {
    await server?.close();
    await service.stop();
    rmSync(profile, { recursive: true, force: true });
    throw error;
  }
}

/** Saves a screenshot under ui/test-results for people to look at; never compared. */
export async function keepScreenshot(page: Page, name: string): Promise<string> {
  const path = join(ARTIFACTS, `${name}.png`);
  mkdirSync(join(path, ".."), { recursive: true });
  await page.screenshot({ path });
  return path;
}
