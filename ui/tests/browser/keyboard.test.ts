import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { callStore, readStore, todayKey } from "./support/app";
import { startHarness, type Harness } from "./support/harness";
import { reachMainShell } from "./support/session";

// Everything here is done with the keyboard alone: focus is put on a control, keys are pressed, and the test
// reads where focus went and what the document holds.

interface StoredRecord {
  id: string;
  name?: string;
  title?: string;
  type?: string;
  goalId?: string;
}
type Data = { transactions: StoredRecord[]; categories: StoredRecord[]; goals: StoredRecord[]; plannedExpenses: StoredRecord[] };

const focused = (page: Page) =>
  page.evaluate(() => {
    const element = document.activeElement;
    return element && element !== document.body
      ? (element.getAttribute("data-testid") ?? element.textContent?.trim() ?? element.tagName)
      : null;
  });
const focusIsInside = (page: Page, selector: string) =>
  page.evaluate((selector) => !!document.activeElement && !!document.querySelector(selector)?.contains(document.activeElement), selector);
const data = async (page: Page) => (await readStore(page, "data")) as Data;

/** Puts focus on an element without a pointer, as a Tab would. */
async function focusOn(page: Page, selector: string) {
  await page.locator(selector).first().focus();
  expect(await page.evaluate(() => document.activeElement !== document.body)).toBe(true);
}

async function pressTo(page: Page, key: string, testId: string) {
  await page.keyboard.press(key);
  await page.waitForFunction((id) => document.activeElement?.getAttribute("data-testid") === id, testId, { timeout: 5_000 });
}

async function waitGone(page: Page, selector: string) {
  await page.locator(selector).first().waitFor({ state: "detached" });
}

describe("focus and the keyboard in Chromium", () => {
  let harness: Harness;
  let page: Page;

  beforeAll(async () => {
    harness = await startHarness();
    ({ page } = await reachMainShell(harness, "keyboard", "EUR"));
    const today = await todayKey(page);
    await callStore(page, "addCategory", { name: "Food", type: "expense", icon: "restaurant", color: "#FFB4AB", monthlyLimit: null });
    await callStore(page, "addGoal", { name: "Bike", targetAmount: 500, icon: "pedal_bike", color: "var(--accent-cyan)" });
    const categoryId = (await data(page)).categories[0].id;
    await callStore(page, "addTransaction", { type: "income", amount: 900, date: today, description: "Pay" });
    await callStore(page, "addTransaction", { type: "expense", amount: 12, categoryId, date: today, description: "Lunch" });
    await page.getByTestId("toast").waitFor({ state: "detached", timeout: 15_000 });
  });
  afterAll(async () => {
    await harness?.stop();
  });

  describe.each([
    { screen: "operations", opener: "home-transactions-details", inside: '[data-testid="operations-screen"]' },
    { screen: "categories", opener: "home-categories-details", inside: '[data-testid="categories-detail"]' },
    { screen: "goals", opener: "home-goals-details", inside: '[data-testid="goals-detail"]' },
    { screen: "planning", opener: "home-planning-details", inside: '[data-testid="planning-detail"]' },
  ])("the $screen screen", ({ screen, opener, inside }) => {
    it("takes focus in as it opens and gives it back to its opener on Escape", async () => {
      await focusOn(page, `[data-testid="${opener}"]`);
      await page.keyboard.press("Enter");
      await page.locator(`[data-testid="detail-${screen}"].open`).waitFor();
      await page.waitForFunction((selector) => document.querySelector(selector)?.contains(document.activeElement), inside);
      await page.keyboard.press("Escape");
      await waitGone(page, `[data-testid="detail-${screen}"].open`);
      expect(await focused(page)).toBe(opener);
    });
  });

  describe.each([
    { screen: "operations", toggle: "operations-filter", menu: ".operations-filter-menu" },
    { screen: "goals", toggle: "detail-filter", menu: '[data-testid="detail-goals"] .detail-filter-menu' },
  ])("the filter menu of the $screen screen", ({ screen, toggle, menu }) => {
    beforeAll(async () => {
      await page.getByTestId(`home-${screen === "operations" ? "transactions" : screen}-details`).click();
      await page.locator(`[data-testid="detail-${screen}"].open`).waitFor();
    });
    afterAll(async () => {
      await page.keyboard.press("Escape");
      await waitGone(page, `[data-testid="detail-${screen}"].open`);
    });

    it("takes focus when opened and gives it back to its button on Escape, leaving the screen open", async () => {
      await focusOn(page, `[data-testid="detail-${screen}"] [data-testid="${toggle}"]`);
      await page.keyboard.press("Enter");
      await page.waitForFunction((selector) => document.querySelector(selector)?.contains(document.activeElement), menu);
      await page.keyboard.press("Escape");
      await waitGone(page, menu);
      expect(await focused(page)).toBe(toggle);
      expect(await page.locator(`[data-testid="detail-${screen}"].open`).count()).toBe(1);
    });

    it("moves between its items with the arrow keys and gives focus back to its button after a choice", async () => {
      await page.keyboard.press("Enter");
      await page.waitForFunction((selector) => document.querySelector(selector)?.contains(document.activeElement), menu);
      const focusedItem = () => page.evaluate(() => document.activeElement?.getAttribute("aria-checked"));
      expect(await focusedItem()).toBe("true");
      await page.keyboard.press("ArrowDown");
      expect(await focusedItem()).toBe("false");
      await page.keyboard.press("Enter");
      await waitGone(page, menu);
      expect(await focused(page)).toBe(toggle);
      // The chosen filter marks the button.
      expect(await page.locator(`[data-testid="detail-${screen}"] [data-testid="${toggle}"]`).getAttribute("class")).toContain(
        "highlighted",
      );
    });
  });

  it("opens a row's context menu from the keyboard and gives focus back to the row on Escape", async () => {
    const row = '[data-testid="home-transactions"] button[data-testid="tx-row"]';
    await focusOn(page, row);
    await page.keyboard.press("Shift+F10");
    await page.getByTestId("context-menu").waitFor();
    expect(await focusIsInside(page, '[data-testid="context-menu"]')).toBe(true);
    await page.keyboard.press("Escape");
    await waitGone(page, '[data-testid="context-menu"]');
    expect(await page.evaluate((selector) => document.activeElement === document.querySelector(selector), row)).toBe(true);
  });

  it("returns focus to the goal row after the editor hands over to the money dialog", async () => {
    await focusOn(page, '[data-testid="home-goal-row"]');
    await page.keyboard.press("Enter");
    await page.getByTestId("goal-open-deposit").waitFor();
    await focusOn(page, '[data-testid="goal-open-deposit"]');
    await page.keyboard.press("Enter");
    await page.getByTestId("goal-move-amount").waitFor();
    // The editor leaving behind the money dialog must not pull focus out of it.
    await waitGone(page, '[data-testid="goal-editor"]');
    expect(await focused(page)).toBe("goal-move-amount");
    await page.keyboard.type("25");
    await page.keyboard.press("Enter");
    await waitGone(page, '[data-testid="goal-deposit-dialog"]');
    expect(await focused(page)).toBe("home-goal-row");
    expect((await data(page)).transactions.filter((record) => record.type === "saving")).toHaveLength(1);

    await page.keyboard.press("Enter");
    await focusOn(page, '[data-testid="goal-open-withdraw"]');
    await page.keyboard.press("Enter");
    await page.getByTestId("goal-move-amount").waitFor();
    await page.keyboard.press("Escape");
    await waitGone(page, '[data-testid="goal-withdraw-dialog"]');
    expect(await focused(page)).toBe("home-goal-row");
  });

  it("reaches a goal movement row by Tab and deletes it through the menu and the confirmation", async () => {
    // A goal movement has no editor: its row opens the menu.
    const movement = page.getByTestId("home-transactions").locator('[data-testid="tx-row"][aria-haspopup="menu"]');
    const movementFocused = () => movement.evaluate((row) => row === document.activeElement);
    await page.getByTestId("home-transactions-details").focus();
    for (let step = 0; step < 12 && !(await movementFocused()); step++) await page.keyboard.press("Tab");
    expect(await movementFocused()).toBe(true);
    await page.keyboard.press("Enter");
    await page.getByTestId("context-menu").waitFor();
    expect(await focused(page)).toBe("tx-menu-delete");
    await page.keyboard.press("Enter");
    await page.getByTestId("confirm-cancel").waitFor();
    expect(await focused(page)).toBe("confirm-cancel");
    await pressTo(page, "Tab", "confirm-accept");
    await page.keyboard.press("Enter");
    await waitGone(page, '[data-testid="confirm-accept"]');
    await movement.waitFor({ state: "detached" });
    expect((await data(page)).transactions.filter((record) => record.goalId)).toHaveLength(0);
    // Focus stays in the list rather than falling to the page's start.
    expect(await focusIsInside(page, '[data-testid="home-transactions"]')).toBe(true);
  });

  it("opens the delete confirmation with the Delete key on a row", async () => {
    const before = (await data(page)).transactions.length;
    await focusOn(page, '[data-testid="home-transactions"] [data-testid="tx-row"]');
    await page.keyboard.press("Delete");
    await page.getByTestId("confirm-cancel").waitFor();
    expect(await focused(page)).toBe("confirm-cancel");
    await page.keyboard.press("Escape");
    await waitGone(page, '[data-testid="confirm-cancel"]');
    expect((await data(page)).transactions).toHaveLength(before);
    expect(await focusIsInside(page, '[data-testid="home-transactions"]')).toBe(true);
  });
});

interface Confirmation {
  what: string;
  /** Adds the record the confirmation is about; returns how many such records the document holds. */
  add: (page: Page) => Promise<void>;
  count: (data: Data) => number;
  /** Brings the confirmation up with the keyboard. */
  ask: (page: Page) => Promise<void>;
  /** Leaves whatever the confirmation left open. */
  leave: (page: Page) => Promise<void>;
}

async function openEditorFromRow(page: Page, detail: string, row: string) {
  await page.getByTestId(`home-${detail === "operations" ? "transactions" : detail}-details`).click();
  await page.locator(`[data-testid="detail-${detail}"].open`).waitFor();
  await focusOn(page, `[data-testid="detail-${detail}"] ${row}`);
  await page.keyboard.press("Enter");
}

async function pressEditorDelete(page: Page, editor: string) {
  const button = page.getByTestId(editor).locator(".modal-actions button", { hasText: /^Delete$/ });
  await button.focus();
  await page.keyboard.press("Enter");
}

async function leaveDetail(page: Page, detail: string) {
  for (let step = 0; step < 3 && (await page.locator(`[data-testid="detail-${detail}"].open`).count()) > 0; step++) {
    await page.keyboard.press("Escape");
    await page.waitForTimeout(300);
  }
  await waitGone(page, `[data-testid="detail-${detail}"].open`);
}

const CONFIRMATIONS: Confirmation[] = [
  {
    what: "a transaction",
    add: async (page) =>
      void (await callStore(page, "addTransaction", { type: "income", amount: 5, date: await todayKey(page), description: "Gift" })),
    count: (data) => data.transactions.length,
    ask: async (page) => {
      await focusOn(page, '[data-testid="home-transactions"] button[data-testid="tx-row"]');
      await page.keyboard.press("Enter");
      await page.getByTestId("tx-delete").focus();
      await page.keyboard.press("Enter");
    },
    leave: async (page) => {
      if ((await page.getByTestId("tx-dialog-edit").count()) > 0) await page.keyboard.press("Escape");
      await waitGone(page, '[data-testid="tx-dialog-edit"]');
    },
  },
  {
    what: "a category",
    add: async (page) =>
      void (await callStore(page, "addCategory", { name: "Books", type: "expense", icon: "book", color: "#FFB4AB", monthlyLimit: null })),
    count: (data) => data.categories.length,
    ask: async (page) => {
      await openEditorFromRow(page, "categories", '[data-testid="category-row"]');
      await pressEditorDelete(page, "category-editor");
    },
    leave: async (page) => {
      if ((await page.getByTestId("category-editor").count()) > 0) await page.keyboard.press("Escape");
      await waitGone(page, '[data-testid="category-editor"]');
      await leaveDetail(page, "categories");
    },
  },
  {
    what: "a goal",
    add: async (page) =>
      void (await callStore(page, "addGoal", { name: "Boat", targetAmount: 100, icon: "sailing", color: "var(--accent-cyan)" })),
    count: (data) => data.goals.length,
    ask: async (page) => {
      await openEditorFromRow(page, "goals", '[data-testid="goal-row"]');
      await pressEditorDelete(page, "goal-editor");
    },
    leave: async (page) => {
      if ((await page.getByTestId("goal-editor").count()) > 0) await page.keyboard.press("Escape");
      await waitGone(page, '[data-testid="goal-editor"]');
      await leaveDetail(page, "goals");
    },
  },
  {
    what: "a planned payment",
    add: async (page) =>
      void (await callStore(page, "addPlannedExpense", {
        title: "Rent",
        amount: 70,
        date: await todayKey(page),
        categoryId: (await data(page)).categories[0].id,
      })),
    count: (data) => data.plannedExpenses.length,
    ask: async (page) => {
      await openEditorFromRow(page, "planning", ".plan-row-main");
      await pressEditorDelete(page, "plan-editor");
    },
    leave: async (page) => {
      if ((await page.getByTestId("plan-editor").count()) > 0) await page.keyboard.press("Escape");
      await waitGone(page, '[data-testid="plan-editor"]');
      await leaveDetail(page, "planning");
    },
  },
  {
    what: "a goal movement",
    add: async (page) => {
      const goal = (await data(page)).goals[0];
      await callStore(page, "depositToGoal", goal.id, 3);
    },
    count: (data) => data.transactions.filter((record) => record.goalId).length,
    ask: async (page) => {
      await page.getByTestId("home-transactions").locator('[data-testid="tx-row"][aria-haspopup="menu"]').focus();
      await page.keyboard.press("Delete");
    },
    leave: async () => undefined,
  },
  {
    what: "everything, from the settings",
    add: async () => undefined,
    count: (data) => data.transactions.length + data.categories.length + data.goals.length,
    ask: async (page) => {
      await page.getByTestId("nav-settings").click();
      await page.getByTestId("settings-reset").focus();
      await page.keyboard.press("Enter");
    },
    leave: async (page) => {
      await page.getByTestId("nav-home").click();
      await page.getByTestId("home-page").waitFor();
    },
  },
];

describe("every delete confirmation is safe from the keyboard", () => {
  let harness: Harness;
  let page: Page;

  beforeAll(async () => {
    harness = await startHarness();
    ({ page } = await reachMainShell(harness, "confirm", "EUR"));
    await callStore(page, "addCategory", { name: "Food", type: "expense", icon: "restaurant", color: "#FFB4AB", monthlyLimit: null });
    await callStore(page, "addGoal", { name: "Bike", targetAmount: 500, icon: "pedal_bike", color: "var(--accent-cyan)" });
    await callStore(page, "addTransaction", { type: "income", amount: 900, date: await todayKey(page), description: "Pay" });
  });
  afterAll(async () => {
    await harness?.stop();
  });

  it.each(CONFIRMATIONS)(
    "$what: starts on Cancel; Enter there and Escape keep it; Enter on Delete removes it",
    async ({ add, count, ask, leave }) => {
      await add(page);
      await page
        .getByTestId("toast")
        .waitFor({ state: "detached", timeout: 15_000 })
        .catch(() => undefined);
      const before = count(await data(page));
      expect(before).toBeGreaterThan(0);

      await ask(page);
      await page.getByTestId("confirm-cancel").waitFor();
      expect(await focused(page)).toBe("confirm-cancel");
      await page.keyboard.press("Enter");
      await waitGone(page, '[data-testid="confirm-cancel"]');
      expect(count(await data(page))).toBe(before);

      await page.getByTestId("confirm-accept").waitFor({ state: "detached" });
      await leave(page);
      await ask(page);
      await page.getByTestId("confirm-cancel").waitFor();
      await page.keyboard.press("Escape");
      await waitGone(page, '[data-testid="confirm-cancel"]');
      expect(count(await data(page))).toBe(before);

      await leave(page);
      await ask(page);
      await page.getByTestId("confirm-cancel").waitFor();
      await pressTo(page, "Tab", "confirm-accept");
      await page.keyboard.press("Enter");
      await waitGone(page, '[data-testid="confirm-accept"]');
      await expect.poll(async () => count(await data(page)), { timeout: 5_000 }).toBeLessThan(before);
      await leave(page);
    },
  );
});
