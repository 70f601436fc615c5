// Categories with limits, savings goals and the planning screen, driven through their screens.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { seriousAxeFindings } from "./support/axe";
import { callStore, readStore, storedDocument, todayKey, waitForLoadingGone } from "./support/app";
import { keepScreenshot, startHarness, type Harness } from "./support/harness";
import { reachMainShell } from "./support/session";

const CORAL = "rgb(255, 180, 171)";

describe("budgeting screens", () => {
  let harness: Harness;
  let page: Page;
  let accountId: string;

  beforeAll(async () => {
    harness = await startHarness();
    ({ page, id: accountId } = await reachMainShell(harness, "budgeting"));
    await page.getByTestId("toast").waitFor({ state: "detached", timeout: 10_000 });
  });
  afterAll(async () => {
    await harness?.stop();
  });

  const expectAccessible = async (selector: string) => {
    expect(await seriousAxeFindings(page, selector)).toEqual([]);
  };
  /** Waits for an editor's opening spinner to fade so the form can be used. */
  const editorReady = async (dialog: Locator) => {
    await dialog.waitFor();
    await dialog.locator(".modal-loading-overlay").waitFor({ state: "detached" });
  };
  const savedDocument = async () => (await storedDocument(page, `user_${accountId}`))!;

  describe("categories", () => {
    it("creates a category with a limit and turns its rows coral once spending passes it", async () => {
      await page.getByTestId("home-categories-details").click();
      const screen = page.getByTestId("categories-detail");
      await screen.waitFor();
      await expectAccessible('[data-testid="categories-detail"]');

      await screen.getByTestId("categories-add").click();
      const editor = page.getByTestId("category-editor");
      await editorReady(editor);
      await editor.getByTestId("category-name").fill("Groceries");
      await editor.getByTestId("category-limit").fill("1000");
      await editor.getByRole("radio", { name: "local dining" }).click();
      await expectAccessible('[data-testid="category-editor"]');
      await editor.getByTestId("category-submit").click();
      await editor.waitFor({ state: "detached" });

      const stored = (await savedDocument()).categories.find((category: { name: string }) => category.name === "Groceries");
      expect(stored).toMatchObject({ type: "expense", icon: "local_dining", color: "#A8C7FA", monthlyLimit: 1000 });
      const row = screen.getByTestId("category-row").filter({ hasText: "Groceries" });
      expect(await row.getAttribute("data-over")).toBeNull();

      await callStore(page, "addTransaction", {
        type: "expense",
        amount: 1500,
        categoryId: stored.id,
        date: await todayKey(page),
        description: "",
      });
      await row.getByTestId("category-row-percent").filter({ hasText: "150%" }).waitFor();
      expect(await row.getAttribute("data-over")).toBe("true");
      expect(await row.getByTestId("category-row-percent").evaluate((element) => getComputedStyle(element).color)).toBe(CORAL);
      await keepScreenshot(page, "budgeting/categories-over-limit");

      // The home page's block measures the same spending against the same limit.
      const homeRow = page.getByTestId("home-category-row").filter({ hasText: "Groceries" });
      expect(await homeRow.getAttribute("data-over")).toBe("true");
      expect(await homeRow.locator(".home-row-percent").textContent()).toBe("150%");
      expect(await homeRow.locator(".home-row-percent").evaluate((element) => getComputedStyle(element).color)).toBe(CORAL);
    });

    it("refuses a duplicate name and a lone comma as the limit, leaving the document as it was", async () => {
      const screen = page.getByTestId("categories-detail");
      const before = await savedDocument();
      await screen.getByTestId("categories-add").click();
      const editor = page.getByTestId("category-editor");
      await editorReady(editor);
      await editor.getByTestId("category-name").fill("  groceries ");
      await editor.getByTestId("category-submit").click();
      await page.getByTestId("toast").filter({ hasText: "A category with this name already exists" }).waitFor();

      await editor.getByTestId("category-name").fill("Fuel");
      await editor.getByTestId("category-limit").fill(",");
      await editor.getByTestId("category-submit").click();
      await page.getByTestId("toast").filter({ hasText: "Please enter a valid monthly limit" }).waitFor();
      await page.keyboard.press("Escape");
      await editor.waitFor({ state: "detached" });
      expect((await savedDocument()).categories).toEqual(before.categories);
    });

    it("filters by type, searches, and answers Escape first in the drop-down, then on the screen", async () => {
      const screen = page.getByTestId("categories-detail");
      await screen.getByTestId("detail-search").fill("GROC");
      expect(await screen.getByTestId("category-row").count()).toBe(1);
      await screen.getByTestId("detail-search").fill("");

      await screen.getByTestId("detail-filter").click();
      await screen.getByRole("menuitemradio", { name: "Income" }).click();
      expect(await screen.getByTestId("categories-expense-list").count()).toBe(0);
      await screen.getByTestId("categories-add").click();
      const editor = page.getByTestId("category-editor");
      await editorReady(editor);
      expect(await editor.getByRole("radio", { name: "Income" }).getAttribute("aria-checked")).toBe("true");
      expect(await editor.getByTestId("category-limit").count()).toBe(0);
      await page.keyboard.press("Escape");
      await editor.waitFor({ state: "detached" });

      await screen.getByTestId("detail-filter").click();
      await screen.getByRole("menu").waitFor();
      await page.keyboard.press("Escape");
      await screen.getByRole("menu").waitFor({ state: "detached" });
      expect(await readStore(page, "detail")).toBe("categories");
      await screen.getByTestId("detail-filter").click();
      await screen.getByRole("menuitemradio", { name: "All" }).click();

      await screen.getByTestId("detail-info").click();
      await page.getByTestId("categories-info").waitFor();
      await expectAccessible('[data-testid="categories-info"]');
      await page.keyboard.press("Escape");
      await page.getByTestId("categories-info").waitFor({ state: "detached" });
      await page.keyboard.press("Escape");
      await page.waitForFunction(() => document.querySelector('[data-testid="detail-categories"].open') === null);
    });
  });

  describe("goals", () => {
    const goalRow = () => page.getByTestId("goal-row").filter({ hasText: "Trip" });
    const openGoal = async () => {
      await goalRow().click();
      await editorReady(page.getByTestId("goal-editor"));
    };
    const moveMoney = async (kind: "deposit" | "withdraw", amount: string) => {
      await openGoal();
      await page.getByTestId(`goal-open-${kind}`).click();
      const dialog = page.getByTestId(`goal-${kind}-dialog`);
      await dialog.getByTestId("goal-move-amount").fill(amount);
      await dialog.getByTestId("goal-move-submit").click();
      await dialog.waitFor({ state: "detached" });
    };

    it("creates a goal, deposits, withdraws and completes it", async () => {
      await page.getByTestId("home-goals-details").click();
      const screen = page.getByTestId("goals-detail");
      await screen.waitFor();
      await expectAccessible('[data-testid="goals-detail"]');
      const balanceBefore = (await readStore(page, "balance")) as number;

      await screen.getByTestId("goals-add").click();
      const editor = page.getByTestId("goal-editor");
      await editorReady(editor);
      await editor.getByTestId("goal-target").fill("0");
      await editor.getByTestId("goal-name").fill("Trip");
      await editor.getByTestId("goal-submit").click();
      await page.getByTestId("toast").filter({ hasText: "Please enter a valid target amount" }).waitFor();
      await editor.getByTestId("goal-target").fill("1000");
      await expectAccessible('[data-testid="goal-editor"]');
      await editor.getByTestId("goal-submit").click();
      await editor.waitFor({ state: "detached" });

      await moveMoney("deposit", "500");
      expect([await readStore(page, "balance"), await readStore(page, "totalSavings")]).toEqual([balanceBefore - 500, 500]);

      await openGoal();
      await page.getByTestId("goal-open-withdraw").click();
      const withdraw = page.getByTestId("goal-withdraw-dialog");
      await expectAccessible('[data-testid="goal-withdraw-dialog"]');
      await withdraw.getByTestId("goal-move-amount").fill("500,01");
      await withdraw.getByTestId("goal-move-submit").click();
      await page.getByTestId("toast").filter({ hasText: "Amount exceeds current savings (500 $)" }).waitFor();
      await withdraw.getByTestId("goal-move-amount").fill("200");
      await withdraw.getByTestId("goal-move-submit").click();
      await withdraw.waitFor({ state: "detached" });
      expect([await readStore(page, "balance"), await readStore(page, "totalSavings")]).toEqual([balanceBefore - 300, 300]);

      await moveMoney("deposit", "900");
      await openGoal();
      expect(await page.getByTestId("goal-complete").count()).toBe(1);
      const monthExpense = (await readStore(page, "monthExpense")) as number;
      await page.getByTestId("goal-complete").click();
      await page.getByTestId("goal-editor").waitFor({ state: "detached" });
      expect(await readStore(page, "balance")).toBe(balanceBefore - 1200);
      expect(await readStore(page, "totalSavings")).toBe(0);
      expect(await readStore(page, "monthExpense")).toBe(monthExpense + 1200);
      const actions = (await savedDocument()).activities.slice(0, 5).map((entry: { action: string }) => entry.action);
      expect(actions).toEqual(["goal_complete", "goal_deposit", "goal_withdraw", "goal_deposit", "goal_create"]);
      await keepScreenshot(page, "budgeting/goal-completed");
    });
  });

  describe("planning", () => {
    it("reaches planning from the reminder, pays a monthly payment once and moves it to next month", async () => {
      const today = await todayKey(page);
      await callStore(page, "addPlannedExpense", {
        title: "Internet",
        amount: 30,
        date: today,
        repeat: "monthly",
        repeatDay: Number(today.slice(8)),
      });
      await page.evaluate((id) => localStorage.removeItem(`zembra_planned_reminder_${id}`), accountId);
      await page.reload();
      await waitForLoadingGone(page);
      const reminder = page.getByTestId("planned-reminder");
      await reminder.waitFor({ timeout: 30_000 });
      await reminder.getByText("To planning").click();

      const screen = page.getByTestId("planning-detail");
      await screen.waitFor();
      await expectAccessible('[data-testid="planning-detail"]');
      const row = screen.getByTestId("plan-group-today").getByTestId("plan-row");
      const expensesBefore = (await savedDocument()).transactions.length;
      // Two presses as fast as a double click: one expense.
      await row.getByTestId("plan-paid").dblclick();
      await screen.getByTestId("plan-group-today").waitFor({ state: "detached" });

      // The screen changes first; the write follows a moment later.
      await expect.poll(async () => (await savedDocument()).plannedExpenses[0].date > today, { timeout: 10_000 }).toBe(true);
      const after = await savedDocument();
      expect(after.transactions.length).toBe(expensesBefore + 1);
      expect(after.transactions[0]).toMatchObject({ type: "expense", amount: 30, description: "Internet", date: today });
      expect(after.plannedExpenses).toHaveLength(1);
      expect(after.plannedExpenses[0].date > today).toBe(true);
      expect(after.plannedExpenses[0].date.slice(5, 7)).not.toBe(today.slice(5, 7));
      expect(after.plannedExpenses[0].repeat).toBe("monthly");
      await screen.getByTestId("detail-back").click();
      await page.getByTestId("home-page").getByTestId("tx-row").filter({ hasText: "Internet" }).waitFor();
      await keepScreenshot(page, "budgeting/planning-paid");
    });

    it("creates a yearly payment through the editor", async () => {
      await callStore(page, "openDetail", "planning");
      const screen = page.getByTestId("planning-detail");
      await screen.getByTestId("planning-add").click();
      const editor = page.getByTestId("plan-editor");
      await editorReady(editor);
      await editor.getByTestId("plan-title").fill("Insurance");
      await editor.getByTestId("plan-amount").fill("120,50");
      const today = await todayKey(page);
      const [year, month] = today.split("-").map(Number);
      const nextMonth = new Date(year, month, 28);
      const due = `${nextMonth.getFullYear()}-${String(nextMonth.getMonth() + 1).padStart(2, "0")}-28`;
      await editor.getByRole("button", { name: "Next month" }).click();
      await editor
        .getByRole("group", { name: `${nextMonth.toLocaleString("en", { month: "long" })} ${nextMonth.getFullYear()}` })
        .locator('[data-day="28"]')
        .click();
      await editor.getByTestId("plan-repeat-yearly").click();
      await expectAccessible('[data-testid="plan-editor"]');
      await editor.getByTestId("plan-submit").click();
      await editor.waitFor({ state: "detached" });
      expect((await savedDocument()).plannedExpenses.find((plan: { title: string }) => plan.title === "Insurance")).toMatchObject({
        amount: 120.5,
        date: due,
        repeat: "yearly",
        repeatDay: 28,
      });
      await screen.getByTestId("plan-group-later").getByText("Insurance").waitFor();
    });
  });

  it.each(["deep-dark", "light", "morning", "dark-pink", "dark-orange", "dark"])("draws the screens in the %s theme", async (theme) => {
    await callStore(page, "setTheme", theme);
    await callStore(page, "openDetail", "categories");
    const row = page.getByTestId("categories-detail").getByTestId("category-row").first();
    await row.waitFor();
    // The card is painted with the palette's surface colour, resolved the same way.
    const colours = await page.evaluate(() => {
      const card = document.querySelector('[data-testid="categories-detail"] .detail-card') as HTMLElement;
      const probe = document.createElement("div");
      probe.style.background = "var(--bg-surface)";
      document.body.append(probe);
      const surface = getComputedStyle(probe).backgroundColor;
      probe.remove();
      return { card: getComputedStyle(card).backgroundColor, surface };
    });
    expect(colours.card).toBe(colours.surface);
    await keepScreenshot(page, `budgeting/theme-${theme}`);
    await callStore(page, "closeDetail");
  });

  it("names every icon-only button in Russian too", async () => {
    await callStore(page, "setLanguage", "ru");
    for (const detail of ["categories", "goals", "planning"]) {
      await callStore(page, "openDetail", detail);
      const selector = `[data-testid="${detail}-detail"]`;
      await page.locator(selector).waitFor();
      expect(await seriousAxeFindings(page, selector)).toEqual([]);
      const unnamed = await page
        .locator(`${selector} button`)
        .evaluateAll(
          (buttons) =>
            buttons.filter((button) => !(button.getAttribute("aria-label") || button.textContent?.replace(/[a-z_]+/g, "").trim())).length,
        );
      expect(unnamed).toBe(0);
    }
    await callStore(page, "setLanguage", "en");
  });
});
