// Bundles the page-side measurement into one script that runs in Node, in Chromium and in
// the app window alike. A plain object, so the config needs nothing from outside ui/.
import { readFileSync } from "node:fs";

const repo = new URL("../../", import.meta.url);
const version = readFileSync(new URL("VERSION", repo), "utf8").trim();

export default {
  configFile: false,
  logLevel: "warn",
  publicDir: false,
  define: {
    __APP_VERSION__: JSON.stringify(version),
    __SERVICE_URL__: JSON.stringify(""),
    __WEBSITE_URL__: JSON.stringify(""),
  },
  build: {
    outDir: new URL("build/bench-page", repo).pathname,
    emptyOutDir: true,
    minify: false,
    lib: {
      entry: new URL("bench/page/measure.ts", repo).pathname,
      name: "zembraBench",
      formats: ["iife"],
      fileName: () => "measure.js",
    },
  },
};
