import { readFileSync } from "node:fs";
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { iconFontSubset } from "./build/iconFont.ts";

// One version for the host, the page and the update check.
const appVersion = readFileSync(new URL("../VERSION", import.meta.url), "utf8").trim();

export default defineConfig({
  plugins: [react(), iconFontSubset()],
  define: {
    __APP_VERSION__: JSON.stringify(appVersion),
    __SERVICE_URL__: JSON.stringify(process.env.ZEMBRA_SERVICE_URL ?? ""),
    __WEBSITE_URL__: JSON.stringify(process.env.ZEMBRA_WEBSITE_URL ?? ""),
  },
  server: { port: 1420, strictPort: true },
  build: { outDir: "dist", emptyOutDir: true, assetsInlineLimit: 0 },
});
