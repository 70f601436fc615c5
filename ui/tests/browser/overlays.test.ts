import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { callStore, readStore, storedDocument, todayKey, waitForLoadingGone } from "./support/app";
import { keepScreenshot, startHarness, type Harness } from "./support/harness";
import { reachMainShell } from "./support/session";

describe("overlays of the main shell", () => {
  let harness: Harness;
  let page: Page;
  let accountId: string;

  beforeAll(async () => {
    harness = await startHarness();
    ({ page, id: accountId } = await reachMainShell(harness, "overlays"));
    await page.getByTestId("toast").waitFor({ state: "detached", timeout: 10_000 });
  });
  afterAll(async () => {
    await harness?.stop();
  });

  describe("toast", () => {
    it("shows an error toast and closes it from its close glyph", async () => {
      await callStore(page, "showNotification", "Error saving transaction", "error");
      const toast = page.getByTestId("toast");
      expect(await toast.getAttribute("class")).toContain("toast-error");
      expect(await toast.textContent()).toContain("Error saving transaction");
      expect(await toast.evaluate((element) => getComputedStyle(element).bottom)).toBe("56px");
      await keepScreenshot(page, "overlays/toast-error");
      await toast.getByTestId("toast-close").click();
      await toast.waitFor({ state: "detached" });
    });

    it("lets a success toast leave by itself", async () => {
      await callStore(page, "showNotification", "Saved", "success", 600);
      await page.getByTestId("toast").waitFor();
      await page.getByTestId("toast").waitFor({ state: "detached", timeout: 5_000 });
    });
  });

  describe("month picker", () => {
    const picker = () => page.getByTestId("month-picker");
    const options = () => picker().locator('[role="option"]');

    it("opens on the selected month and closes on Escape without change", async () => {
      const [year, month] = [await readStore(page, "selectedYear"), await readStore(page, "selectedMonth")];
      await callStore(page, "openDialog", { kind: "month" });
      await picker().waitFor();
      expect(await picker().getByTestId("month-picker-year").textContent()).toBe(String(year));
      expect(
        await options()
          .nth(month as number)
          .getAttribute("aria-selected"),
      ).toBe("true");
      await page.waitForTimeout(400);
      await keepScreenshot(page, "overlays/month-picker");
      await page.keyboard.press("Escape");
      await picker().waitFor({ state: "detached" });
      expect(await readStore(page, "dialog")).toBeNull();
      expect(await readStore(page, "selectedYear")).toBe(year);
    });

    it("chooses a month of the next year", async () => {
      const year = (await readStore(page, "selectedYear")) as number;
      await callStore(page, "openDialog", { kind: "month" });
      await picker().getByLabel("Next year").click();
      expect(await picker().getByTestId("month-picker-year").textContent()).toBe(String(year + 1));
      expect(await picker().locator('[aria-selected="true"]').count()).toBe(0);
      await options().nth(1).click();
      await picker().waitFor({ state: "detached" });
      expect(await readStore(page, "selectedYear")).toBe(year + 1);
      expect(await readStore(page, "selectedMonth")).toBe(1);
      expect(await readStore(page, "selectedMonthStr")).toBe(`${year + 1}-02`);
    });

    it("closes on a click outside the card", async () => {
      await callStore(page, "openDialog", { kind: "month" });
      await picker().waitFor();
      await page.mouse.click(5, 400);
      await picker().waitFor({ state: "detached" });
    });
  });

  describe("planned-payment reminder", () => {
    const reminder = () => page.getByTestId("planned-reminder");

    it("shows today's payments once a day, scrolling when there are many", async () => {
      const today = await todayKey(page);
      const folder = `user_${accountId}`;
      const stored = await storedDocument(page, folder);
      const createdAt = new Date().toISOString();
      const more = Array.from({ length: 5 }, (_, index) => ({
        id: `plan-${index + 3}-ccccc`,
        title: `Subscription ${index + 1}`,
        amount: 100,
        date: today,
        createdAt,
      }));
      stored!.plannedExpenses = [
        { id: "plan-1-aaaaa", title: "Rent", amount: 1500, date: today, categoryId: "cat-gone", createdAt },
        { id: "plan-2-bbbbb", title: "", amount: 499.9, date: today, createdAt },
        { id: "plan-9-zzzzz", title: "Later", amount: 10, date: "2999-01-01", createdAt },
        ...more,
      ];
      await page.evaluate(([key, text]) => localStorage.setItem(key, text), [`zembra_data_${folder}`, JSON.stringify(stored)]);
      await page.reload();

      await reminder().waitFor({ timeout: 30_000 });
      await waitForLoadingGone(page);
      const rows = reminder().locator(".planned-reminder-row");
      expect(await rows.count()).toBe(7);
      expect(await rows.first().textContent()).toBe("shopping_bagRent-1\u00a0500 $");
      expect(await rows.nth(1).textContent()).toBe("shopping_bag-499,90 $");
      expect(await reminder().getByTestId("planned-reminder-total").textContent()).toBe("-2\u00a0499,90 $");
      expect(await page.evaluate((id) => localStorage.getItem(`zembra_planned_reminder_${id}`), accountId)).toBe(today);
      await page.waitForTimeout(400);
      await keepScreenshot(page, "overlays/reminder");

      const list = reminder().locator(".planned-reminder-list");
      const scrollbar = reminder().locator(".overlay-scrollbar");
      expect(await list.evaluate((element) => element.scrollHeight > element.clientHeight)).toBe(true);
      expect(await scrollbar.getAttribute("class")).not.toContain("shown");
      await list.hover();
      await page.mouse.wheel(0, 200);
      await page.waitForFunction(() => document.querySelector(".planned-reminder .overlay-scrollbar.shown") !== null);
      await page.mouse.move(5, 5);
      await page.waitForFunction(() => document.querySelector(".planned-reminder .overlay-scrollbar.shown") === null, undefined, {
        timeout: 5_000,
      });

      await reminder().getByText("Got it").click();
      await reminder().waitFor({ state: "detached" });

      await page.reload();
      await waitForLoadingGone(page);
      await page.getByTestId("main-shell").waitFor();
      await page.waitForTimeout(500);
      expect(await reminder().count()).toBe(0);
    });
  });
});
