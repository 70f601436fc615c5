import { copyFileSync, existsSync, mkdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

// One version for the host, the page and the update check.
const appVersion = readFileSync(new URL("../VERSION", import.meta.url), "utf8").trim();

const iconFontSource = fileURLToPath(
  new URL("./node_modules/material-symbols/material-symbols-outlined.woff2", import.meta.url),
);

/**
 * Puts the icon font into the public folder under the fixed address that the style sheet and the host's
 * asset table name. It is copied from its npm package (and ignored by git) so the 4 MB binary never
 * enters the repository; dev server, build and preview then all serve it like any public file.
 */
function iconFont(): Plugin {
  return {
    name: "zembra-icon-font",
    configResolved(config) {
      const target = path.join(config.publicDir, "fonts", "MaterialSymbolsOutlined.woff2");
      if (existsSync(target) && statSync(target).size === statSync(iconFontSource).size) return;
      mkdirSync(path.dirname(target), { recursive: true });
      copyFileSync(iconFontSource, target);
    },
  };
}

export default defineConfig({
  plugins: [react(), iconFont()],
  define: {
    __APP_VERSION__: JSON.stringify(appVersion),
    __SERVICE_URL__: JSON.stringify(process.env.ZEMBRA_SERVICE_URL ?? ""),
    __WEBSITE_URL__: JSON.stringify(process.env.ZEMBRA_WEBSITE_URL ?? ""),
  },
  server: { port: 1420, strictPort: true },
  build: { outDir: "dist", emptyOutDir: true, assetsInlineLimit: 0 },
});
