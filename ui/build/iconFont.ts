// Ships only the icon glyphs the page uses: the full icon font is several megabytes, nearly all of
// the packed page, while the page draws a few dozen glyphs.

import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";
import { collectIconNames } from "./iconNames.ts";

const here = path.dirname(fileURLToPath(import.meta.url));
export const ICON_FONT_SOURCE = path.join(here, "../node_modules/material-symbols/material-symbols-outlined.woff2");
export const SUBSET_SCRIPT = path.join(here, "subset_icon_font.py");
/** The fixed address the style sheet and the host's asset table name. */
const PUBLIC_FONT_PATH = path.join("fonts", "MaterialSymbolsOutlined.woff2");
export const ICON_FONT_ADDRESS = `/${PUBLIC_FONT_PATH}`;

/** Debian's fontTools belongs to the system interpreter, which a user-installed python3 may hide. */
export function pythonForFontTools(): string {
  return existsSync("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

function subsetStamp(names: string[]): string {
  return createHash("sha256")
    .update(names.join("\n"))
    .update(String(statSync(ICON_FONT_SOURCE).size))
    .update(readFileSync(SUBSET_SCRIPT))
    .digest("hex");
}

/** Writes the subset for `names` to `target` unless the one there was made from the same input. */
function writeSubset(names: string[], target: string, stampFile: string): void {
  const stamp = subsetStamp(names);
  if (existsSync(target) && existsSync(stampFile) && readFileSync(stampFile, "utf8") === stamp) return;
  mkdirSync(path.dirname(target), { recursive: true });
  mkdirSync(path.dirname(stampFile), { recursive: true });
  const result = spawnSync(pythonForFontTools(), [SUBSET_SCRIPT, ICON_FONT_SOURCE, target, ...names], { encoding: "utf8" });
  if (result.error) throw new Error(`Could not run the icon font subsetter (install python3-fonttools): ${result.error.message}`);
  if (result.status !== 0) throw new Error(`Icon font subset failed: ${result.stderr.trim() || `exit ${result.status}`}`);
  writeFileSync(stampFile, stamp);
}

/**
 * Puts the subset icon font into the public folder (ignored by git), so dev server, build and preview
 * all serve it like any public file. A glyph name the font lacks fails the build.
 */
export function iconFontSubset(): Plugin {
  let sourceFolder = "";
  let target = "";
  let stampFile = "";
  let names: string[] = [];
  return {
    name: "zembra-icon-font",
    configResolved(config) {
      sourceFolder = path.join(config.root, "src");
      target = path.join(config.publicDir, PUBLIC_FONT_PATH);
      // Kept out of the public folder so it is never packed with the page.
      stampFile = path.join(config.cacheDir, "icon-font-subset.stamp");
      names = collectIconNames(sourceFolder);
      writeSubset(names, target, stampFile);
    },
    handleHotUpdate({ file }) {
      if (!file.startsWith(sourceFolder)) return;
      const current = collectIconNames(sourceFolder);
      if (current.join() === names.join()) return;
      names = current;
      try {
        writeSubset(names, target, stampFile);
      } catch (error) {
        console.error(error instanceof Error ? error.message : error);
      }
    },
  };
}
