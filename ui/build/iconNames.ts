// Finds the icon glyph names the page's code uses, so the build can ship only those glyphs.
//
// A name is any string literal in an icon position: the `name` of an <Icon> element, and the value
// of a property, attribute, parameter or constant whose own name ends in "icon" or "icons"
// (`icon: "home"`, `icon="login"`, `icon = "warning"`, `const GOAL_ICON = "savings"`, lists of icons).
// Literals inside such a value are all taken (`category?.icon || "shopping_bag"`); colours and other
// text that cannot be a glyph name are skipped.

import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";

const GLYPH_NAME = /^[a-z0-9_]+$/;
const ICON_VALUE_START = /\b(?:[A-Za-z_$][\w$]*?)?icons?(?:\??:|\s*=(?![=>]))\s*/gi;
const ICON_ELEMENT_NAME = /<Icon\b[^>]*?\bname=/g;

/** String literals of the expression that starts at `start`, up to where that expression ends. */
function literalsOfExpression(source: string, start: number): string[] {
  const first = source[start];
  // A quoted JSX attribute or a plain literal is the whole value.
  if (first === '"' || first === "'") {
    const end = source.indexOf(first, start + 1);
    return end < 0 ? [] : [source.slice(start + 1, end)];
  }
  const literals: string[] = [];
  let depth = 0;
  for (let index = start; index < source.length; index++) {
    const char = source[index];
    if (char === '"' || char === "'" || char === "`") {
      const end = source.indexOf(char, index + 1);
      if (end < 0) break;
      literals.push(source.slice(index + 1, end));
      index = end;
    } else if (char === "(" || char === "[" || char === "{") {
      depth++;
    } else if (char === ")" || char === "]" || char === "}") {
      if (depth === 0) break;
      depth--;
      // A JSX attribute in braces ends with its closing brace.
      if (depth === 0 && first === "{") break;
    } else if (depth === 0 && (char === "," || char === ";" || char === "\n")) {
      break;
    }
  }
  return literals;
}

/** Icon glyph names used in one source text. */
export function iconNamesIn(source: string): Set<string> {
  const names = new Set<string>();
  const take = (start: number) => {
    for (const literal of literalsOfExpression(source, start)) if (GLYPH_NAME.test(literal)) names.add(literal);
  };
  for (const match of source.matchAll(ICON_ELEMENT_NAME)) take(match.index + match[0].length);
  for (const match of source.matchAll(ICON_VALUE_START)) take(match.index + match[0].length);
  return names;
}

function isPageSource(file: string): boolean {
  return /\.(ts|tsx)$/.test(file) && !/\.(test|bench)\.tsx?$/.test(file) && !file.endsWith(".d.ts");
}

function sourceFiles(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) return sourceFiles(full);
    return isPageSource(entry.name) ? [full] : [];
  });
}

/** Every icon glyph name in the page's sources under `folder`, sorted. */
export function collectIconNames(folder: string): string[] {
  const names = new Set<string>();
  for (const file of sourceFiles(folder)) for (const name of iconNamesIn(readFileSync(file, "utf8"))) names.add(name);
  return [...names].sort();
}
