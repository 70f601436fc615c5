// Accessibility checks with axe-core inside the page under test.

import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import type { Page } from "playwright-core";

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

export interface AxeFinding {
  id: string;
  impact: string;
  help: string;
  targets: string[];
}

/**
 * The serious and critical findings within `selector` (the whole page when absent). The source is evaluated
 * as expression text, which the page's script policy does not govern.
 */
export async function seriousAxeFindings(page: Page, selector?: string): Promise<AxeFinding[]> {
  // Text half-way through a fade reads as low contrast: let every finite animation and transition end.
  await page.waitForFunction(() =>
    document
      .getAnimations()
      .every((animation) => animation.playState !== "running" || animation.effect?.getComputedTiming().iterations === Infinity),
  );
  const context = JSON.stringify({ include: [[selector ?? "html"]] });
  const script = `(async () => {
    if (!window.axe) { ${AXE_SOURCE}\n }
    const result = await window.axe.run(${context}, { resultTypes: ["violations"] });
    return result.violations
      .filter((violation) => violation.impact === "serious" || violation.impact === "critical")
      .map((violation) => ({ id: violation.id, impact: violation.impact, help: violation.help, targets: violation.nodes.map((node) => String(node.target)) }));
  })()`;
  return (await page.evaluate(script)) as AxeFinding[];
}
