import { readFileSync } from "node:fs";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import { fontPreloads } from "./build/fontPreloads.ts";
import { iconFontSubset } from "./build/iconFont.ts";
import { OLDER_TRANSACTIONS } from "./src/model/figures/figures.ts";
import { startRequestScript } from "./src/host/startRequest.ts";

// One version for the host, the page and the update check.
const appVersion = readFileSync(new URL("../VERSION", import.meta.url), "utf8").trim();

/** Puts the start's document request first in the page's head, ahead of the page's own script. */
function startRequest(): Plugin {
  return {
    name: "zembra-start-request",
    transformIndexHtml: () => [{ tag: "script", children: startRequestScript(OLDER_TRANSACTIONS), injectTo: "head-prepend" }],
  };
}

export default defineConfig({
  plugins: [react(), iconFontSubset(), startRequest(), fontPreloads()],
  define: {
    __APP_VERSION__: JSON.stringify(appVersion),
    __SERVICE_URL__: JSON.stringify(process.env.ZEMBRA_SERVICE_URL ?? ""),
    __WEBSITE_URL__: JSON.stringify(process.env.ZEMBRA_WEBSITE_URL ?? ""),
  },
  server: { port: 1420, strictPort: true },
  build: { outDir: "dist", emptyOutDir: true, assetsInlineLimit: 0 },
});
