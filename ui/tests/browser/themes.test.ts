import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { callStore, waitForLoadingGone } from "./support/app";
import { keepScreenshot, startHarness, type Harness } from "./support/harness";
import { reachMainShell } from "./support/session";

// --bg-app of each palette, as the browser reports it.
const APP_BACKGROUNDS = [
  ["dark", "rgb(17, 19, 24)"],
  ["deep-dark", "rgb(8, 9, 11)"],
  ["light", "rgb(32, 36, 45)"],
  ["morning", "rgb(16, 21, 18)"],
  ["dark-pink", "rgb(22, 17, 20)"],
  ["dark-orange", "rgb(22, 19, 16)"],
] as const;

describe("colour themes", () => {
  let harness: Harness;
  let page: Page;

  beforeAll(async () => {
    harness = await startHarness();
    ({ page } = await reachMainShell(harness, "themes"));
  });
  afterAll(async () => {
    await harness?.stop();
  });

  const shellBackground = () => page.getByTestId("main-shell").evaluate((element) => getComputedStyle(element).backgroundColor);
  const rootTheme = () => page.evaluate(() => document.documentElement.getAttribute("data-theme"));

  it("starts in the default theme", async () => {
    expect(await rootTheme()).toBe("dark");
    expect(await shellBackground()).toBe(APP_BACKGROUNDS[0][1]);
  });

  it.each(APP_BACKGROUNDS.slice(1))("switching to %s recolours the page at once", async (theme, background) => {
    const before = await shellBackground();
    await callStore(page, "setTheme", theme);
    expect(await rootTheme()).toBe(theme);
    expect(await shellBackground()).toBe(background);
    expect(background).not.toBe(before);
    await page.getByTestId("toast").waitFor({ state: "detached", timeout: 10_000 });
    await keepScreenshot(page, `themes/${theme}`);
  });

  it("has the animated background pick up the new accent colour", async () => {
    // Colour of the most opaque pixels the canvas has drawn (dots and links share one colour).
    const drawnColour = () =>
      page.locator(".main-shell canvas").evaluate(async (canvas: HTMLCanvasElement) => {
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        const { data } = canvas.getContext("2d")!.getImageData(0, 0, canvas.width, canvas.height);
        let best = 0;
        for (let i = 3; i < data.length; i += 4) if (data[i] > data[best + 3]) best = i - 3;
        return [data[best], data[best + 1], data[best + 2]];
      });
    const near = (actual: number[], expected: number[]) => actual.every((value, i) => Math.abs(value - expected[i]) <= 6);

    await callStore(page, "setTheme", "morning");
    expect(near(await drawnColour(), [134, 239, 172])).toBe(true);
    await callStore(page, "setTheme", "dark-pink");
    expect(near(await drawnColour(), [244, 114, 182])).toBe(true);
    await callStore(page, "setTheme", "dark-orange");
    expect(near(await drawnColour(), [251, 146, 60])).toBe(true);
  });

  it("keeps the last choice across a restart, from Web Storage", async () => {
    expect(await page.evaluate(() => localStorage.getItem("zembra_theme"))).toBe("dark-orange");
    await page.reload();
    await waitForLoadingGone(page);
    await page.getByTestId("main-shell").waitFor();
    expect(await rootTheme()).toBe("dark-orange");
    expect(await shellBackground()).toBe("rgb(22, 19, 16)");
    await callStore(page, "setTheme", "dark");
    await keepScreenshot(page, "themes/dark");
  });
});
