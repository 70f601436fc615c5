// The folder of a file says what it may import; this walks the import graph and holds every file to it.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, test } from "vitest";

const SOURCE_ROOT = path.dirname(fileURLToPath(import.meta.url));

type Layer = "app" | "features" | "binding" | "store" | "cloud" | "ui" | "host" | "model";

/** Which other layers each layer may import; a layer may always import itself. */
export const ALLOWED: Readonly<Record<Layer, readonly Layer[]>> = {
  app: ["features", "binding", "store", "cloud", "ui", "host", "model"],
  features: ["binding", "store", "ui", "model"],
  binding: ["store", "ui", "model"],
  store: ["cloud", "host", "model"],
  cloud: ["host", "model"],
  ui: ["model"],
  host: [],
  model: [],
};
const LAYERS = Object.keys(ALLOWED) as Layer[];

/** Single files a layer may reach beyond its rule, each for one reason: the store speaks through the typed text table. */
const EXCEPTIONS: Readonly<Partial<Record<Layer, readonly string[]>>> = {
  store: ["ui/i18n.ts"],
};

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(full);
    return /\.tsx?$/.test(entry.name) && !entry.name.endsWith(".d.ts") ? [full] : [];
  });
}

const IMPORT =
  /(?:^|\n)\s*(?:import|export)\s[^;]*?from\s+["']([^"']+)["']|(?:^|\n)\s*import\s+["']([^"']+)["']|import\(\s*["']([^"']+)["']\s*\)/g;

export function importsOf(text: string): string[] {
  return [...text.matchAll(IMPORT)].map((match) => match[1] ?? match[2] ?? match[3]);
}

function layerOf(file: string): Layer | null {
  const first = path.relative(SOURCE_ROOT, file).split(path.sep)[0];
  return (LAYERS as string[]).includes(first) ? (first as Layer) : null;
}

/** The feature folder of a file under features/, so features stay apart from one another. */
function featureOf(file: string): string | null {
  const parts = path.relative(SOURCE_ROOT, file).split(path.sep);
  return parts[0] === "features" ? parts[1] : null;
}

function resolvesTo(target: string, file: string): boolean {
  const full = path.join(SOURCE_ROOT, file);
  return target === full || `${target}.ts` === full || `${target}.tsx` === full;
}

interface Violation {
  file: string;
  imports: string;
  reason: string;
}

function violationsOf(file: string): Violation[] {
  const from = layerOf(file);
  const isTest = /\.(test|bench)\.tsx?$/.test(file);
  const found: Violation[] = [];
  for (const specifier of importsOf(readFileSync(file, "utf8"))) {
    const where = { file: path.relative(SOURCE_ROOT, file), imports: specifier };
    if (from === "model" && /^(react|react-dom)(\/|$)/.test(specifier)) {
      found.push({ ...where, reason: "model stays free of React" });
    }
    if (!specifier.startsWith(".")) continue;
    const target = path.resolve(path.dirname(file), specifier);
    if (!target.startsWith(SOURCE_ROOT + path.sep)) {
      if (!isTest) found.push({ ...where, reason: "only tests reach outside src" });
      continue;
    }
    const to = layerOf(target);
    if (!from || !to) continue;
    if (EXCEPTIONS[from]?.some((allowed) => resolvesTo(target, allowed))) continue;
    if (from === "features" && to === "features" && featureOf(file) !== featureOf(target)) {
      found.push({ ...where, reason: "a feature does not import another feature" });
    } else if (from !== to && !ALLOWED[from].includes(to)) {
      found.push({ ...where, reason: `${from} may not import ${to}` });
    }
  }
  return found;
}

/** The source file a relative specifier names, or null for style sheets and anything outside the sources. */
function resolveSource(from: string, specifier: string): string | null {
  const base = path.resolve(path.dirname(from), specifier);
  const candidates = [base, `${base}.ts`, `${base}.tsx`, path.join(base, "index.ts")];
  return candidates.find((candidate) => /\.tsx?$/.test(candidate) && existsSync(candidate)) ?? null;
}

/** One import circle between files, as the path that closes it, or null. */
function findFileCircle(files: readonly string[]): string[] | null {
  const edges = new Map(
    files.map((file) => [
      file,
      importsOf(readFileSync(file, "utf8"))
        .filter((specifier) => specifier.startsWith("."))
        .map((specifier) => resolveSource(file, specifier))
        .filter((target): target is string => target !== null),
    ]),
  );
  const state = new Map<string, "open" | "done">();
  const trail: string[] = [];
  const visit = (file: string): string[] | null => {
    if (state.get(file) === "done") return null;
    if (state.get(file) === "open") return [...trail.slice(trail.indexOf(file)), file];
    state.set(file, "open");
    trail.push(file);
    for (const next of edges.get(file) ?? []) {
      const circle = visit(next);
      if (circle) return circle;
    }
    trail.pop();
    state.set(file, "done");
    return null;
  };
  for (const file of files) {
    const circle = visit(file);
    if (circle) return circle.map((entry) => path.relative(SOURCE_ROOT, entry));
  }
  return null;
}

describe("layers", () => {
  test("every file imports only what its layer allows", () => {
    expect(sourceFiles(SOURCE_ROOT).flatMap(violationsOf)).toEqual([]);
  });

  test("the allowed imports form no circle", () => {
    const visiting = new Set<Layer>();
    const done = new Set<Layer>();
    const visit = (layer: Layer, trail: Layer[]): void => {
      if (done.has(layer)) return;
      if (visiting.has(layer)) throw new Error(`circle: ${[...trail, layer].join(" -> ")}`);
      visiting.add(layer);
      for (const next of ALLOWED[layer]) visit(next, [...trail, layer]);
      visiting.delete(layer);
      done.add(layer);
    };
    for (const layer of LAYERS) visit(layer, []);
  });

  test("no file reaches itself through its imports", () => {
    expect(findFileCircle(sourceFiles(SOURCE_ROOT))).toBeNull();
  });

  test.each([
    ['import { a } from "./a";', ["./a"]],
    ['import type { B } from "../b";\nexport { c } from "./c";', ["../b", "./c"]],
    ['import {\n  a,\n  b,\n} from "../model/document";', ["../model/document"]],
    ['import "./style.css";', ["./style.css"]],
    ['const m = await import("../store/store");', ["../store/store"]],
  ])("reads the imports of %j", (text, expected) => {
    expect(importsOf(text)).toEqual(expected);
  });
});
