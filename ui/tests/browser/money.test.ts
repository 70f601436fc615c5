import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { callStore, newAccount, openApp, readStore, signIn, storedDocument, storedUser, todayKey } from "./support/app";
import { seriousAxeFindings } from "./support/axe";
import { keepScreenshot, startHarness, type Harness } from "./support/harness";

// One person records money, reviews it on the home page and the operations screen, in both languages.
describe("recording and reviewing money", () => {
  let harness: Harness;
  let page: Page;
  let folder = "";
  const account = newAccount("money");

  beforeAll(async () => {
    harness = await startHarness();
    page = await openApp(harness);
    await signIn(harness, page, account, true);
    await page.getByTestId("currency-setup").waitFor();
    await page.getByTestId("currency-continue").click();
    await page.getByTestId("main-shell").waitFor();
    folder = `user_${(await storedUser(page)).id}`;
    // Categories have no editor yet: made through the store.
    await callStore(page, "addCategory", { name: "Salary", type: "income", icon: "work", color: "#79D6B3", monthlyLimit: null });
    await callStore(page, "addCategory", { name: "Food", type: "expense", icon: "restaurant", color: "#FFB4AB", monthlyLimit: 1000 });
    await dismissToast();
  });
  afterAll(async () => {
    await harness?.stop();
  });

  async function dismissToast() {
    const toast = page.getByTestId("toast");
    if (await toast.count()) {
      await toast.getByTestId("toast-close").click();
      await toast.waitFor({ state: "detached" });
    }
  }

  const figure = (testId: string) => page.getByTestId(testId).textContent();
  const dialog = (mode: "add" | "edit") => page.getByTestId(`tx-dialog-${mode}`);

  /** Waits for the dialog's card and for its loading cover to have gone. */
  async function opened(mode: "add" | "edit") {
    await dialog(mode).locator(".modal-card").waitFor();
    await dialog(mode).locator(".modal-loading-overlay").waitFor({ state: "detached" });
  }

  async function addThroughDialog(type: "income" | "expense", amount: string, category: string) {
    await page.getByTestId("add-transaction").click();
    await opened("add");
    await page.getByTestId(`tx-type-${type}`).click();
    await page.getByTestId("tx-amount").fill(amount);
    await dialog("add").getByRole("button", { name: category }).click();
    await page.getByTestId("tx-submit").click();
    await page.getByTestId("tx-success").waitFor();
    await page.getByTestId("tx-success").click();
    await page.getByTestId("tx-success").waitFor({ state: "detached" });
    await dialog("add").waitFor({ state: "detached" });
  }

  it("shows an empty month with zero totals and no accessibility faults", async () => {
    expect(await figure("total-balance")).toContain("0");
    expect(await page.getByTestId("home-transactions").textContent()).toContain("No transactions this month");
    expect(await seriousAxeFindings(page, '[data-testid="main-shell"]')).toEqual([]);
  });

  it("refuses a bad amount with the rule's message and keeps the dialog open", async () => {
    await page.getByTestId("add-transaction").click();
    await opened("add");
    expect(await seriousAxeFindings(page, '[data-testid="tx-dialog-add"]')).toEqual([]);
    await keepScreenshot(page, "money/add-dialog-en");
    await page.getByTestId("tx-amount").fill("abc,5.7");
    expect(await page.getByTestId("tx-amount").inputValue()).toBe(",57");
    await page.getByTestId("tx-amount").fill("");
    await page.getByTestId("tx-submit").click();
    await page.getByTestId("toast").waitFor();
    expect(await page.getByTestId("toast").textContent()).toContain("Please enter an amount greater than zero");
    await page.getByTestId("tx-amount").fill("10");
    await page.getByTestId("tx-submit").click();
    await page.getByText("Please select a category").waitFor();
    expect(await dialog("add").isVisible()).toBe(true);
    await page.keyboard.press("Escape");
    await dialog("add").waitFor({ state: "detached" });
    await dismissToast();
  });

  it("adds an income and an expense and the totals follow", async () => {
    await addThroughDialog("income", "1500", "Salary");
    expect(await figure("month-income")).toMatch(/^\+1\s500 ₽$/);
    await addThroughDialog("expense", "250,5", "Food");
    expect(await figure("month-expense")).toMatch(/^-250,50 ₽$/);
    expect(await figure("total-balance")).toMatch(/^1\s249,50 ₽$/);
    const document = await storedDocument(page, folder);
    expect(document?.transactions.map((record: { type: string; amount: number }) => [record.type, record.amount])).toEqual([
      ["expense", 250.5],
      ["income", 1500],
    ]);
    expect(document?.transactions[0].date).toBe(await todayKey(page));
    const rows = page.getByTestId("home-transactions").getByTestId("tx-row");
    expect(await rows.count()).toBe(2);
    expect(await rows.first().textContent()).toContain("Food");
    await keepScreenshot(page, "money/home-en");
  });

  it("edits a transaction from its row", async () => {
    await page.getByTestId("home-transactions").getByTestId("tx-row").first().click();
    await opened("edit");
    expect(await page.getByTestId("tx-amount").inputValue()).toBe("250.5");
    expect(await seriousAxeFindings(page, '[data-testid="tx-dialog-edit"]')).toEqual([]);
    await page.getByTestId("tx-amount").fill("300");
    await page.getByTestId("tx-amount").press("Enter");
    await dialog("edit").waitFor({ state: "detached" });
    expect(await figure("month-expense")).toMatch(/^-300 ₽$/);
  });

  it("finds operations by text and amount and filters them by kind", async () => {
    await page.getByTestId("home-transactions-details").click();
    const screen = page.getByTestId("operations-screen");
    const rows = screen.getByTestId("tx-row");
    await rows.first().waitFor();
    expect(await rows.count()).toBe(2);
    expect(await seriousAxeFindings(page, '[data-testid="detail-operations"]')).toEqual([]);

    await page.getByTestId("operations-search").fill("sal");
    expect(await rows.count()).toBe(1);
    expect(await rows.first().textContent()).toContain("Salary");
    await page.getByTestId("operations-search").fill("30");
    expect(await rows.first().textContent()).toContain("Food");
    await page.getByRole("button", { name: "Clear search" }).click();
    expect(await rows.count()).toBe(2);

    await page.getByTestId("operations-filter").click();
    expect(await seriousAxeFindings(page, '[data-testid="detail-operations"]')).toEqual([]);
    await page.getByTestId("operations-filter-expense").click();
    expect(await rows.count()).toBe(1);
    await page.getByTestId("operations-filter").click();
    await page.getByTestId("operations-filter-saving").click();
    expect(await rows.count()).toBe(0);
    await screen.locator(".operations-empty").waitFor();
    await page.getByTestId("operations-filter").click();
    await page.getByTestId("operations-filter-all").click();
    await keepScreenshot(page, "money/operations-en");
    // Escape closes the drop-down before it takes the screen back.
    await page.getByTestId("operations-filter").click();
    await page.getByTestId("operations-filter-all").waitFor();
    await page.keyboard.press("Escape");
    await page.getByTestId("operations-filter-all").waitFor({ state: "detached" });
    expect(await readStore(page, "detail")).toBe("operations");
    await page.getByTestId("operations-back").click();
    await page.getByTestId("detail-operations").and(page.locator(":not(.open)")).waitFor();
  });

  it("shows an emoji, right-to-left, 10 000-character description in one row and finds it", async () => {
    const description = `🍕 שלום עולם ${"مرحبا ".repeat(1700)}`.slice(0, 10_000);
    await callStore(page, "addTransaction", { type: "expense", amount: 5, date: await todayKey(page), description });
    const row = page.getByTestId("home-transactions").getByTestId("tx-row").first();
    await row.getByText("🍕", { exact: false }).waitFor();
    expect((await row.boundingBox())?.height).toBe(32);
    await page.getByTestId("home-transactions-details").click();
    await page.getByTestId("operations-search").fill("שלום");
    const found = page.getByTestId("operations-screen").getByTestId("tx-row");
    expect(await found.count()).toBe(1);
    expect((await found.first().boundingBox())?.height).toBe(32);
    await page.getByRole("button", { name: "Clear search" }).click();
    await page.getByTestId("operations-back").click();
    const id = (await storedDocument(page, folder))?.transactions[0].id as string;
    await callStore(page, "deleteTransaction", id);
    await dismissToast();
  });

  it("deletes through the context menu after confirmation", async () => {
    const row = page.getByTestId("home-transactions").getByTestId("tx-row").first();
    await row.click({ button: "right" });
    await page.getByTestId("context-menu").waitFor();
    expect(await seriousAxeFindings(page, '[data-testid="context-menu"]')).toEqual([]);
    await page.getByTestId("tx-menu-delete").click();
    await page.getByRole("dialog", { name: "Delete transaction" }).waitFor();
    await page.getByRole("dialog", { name: "Delete transaction" }).getByRole("button", { name: "Delete" }).click();
    await page.getByText("Transaction deleted successfully").waitFor();
    expect(await figure("month-expense")).toMatch(/^-0 ₽$/);
    expect((await storedDocument(page, folder))?.transactions).toHaveLength(1);
    await dismissToast();
  });

  it("speaks Russian, icon-only buttons included", async () => {
    await callStore(page, "setLanguage", "ru");
    await page.getByText("Общий баланс").waitFor();
    expect(await page.getByTestId("home-prev-month").getAttribute("aria-label")).toBe("Предыдущий месяц");
    await page.getByTestId("add-transaction").click();
    await dialog("add").getByText("Добавление операции").waitFor();
    expect(await dialog("add").getByRole("button", { name: "Закрыть" }).count()).toBe(1);
    expect(await seriousAxeFindings(page, '[data-testid="tx-dialog-add"]')).toEqual([]);
    await keepScreenshot(page, "money/add-dialog-ru");
    await page.keyboard.press("Escape");
    await dialog("add").waitFor({ state: "detached" });
    await page.getByTestId("home-transactions-details").click();
    expect(await page.getByTestId("operations-back").getAttribute("aria-label")).toBe("Назад");
    expect(await page.getByTestId("operations-filter").getAttribute("aria-label")).toBe("Фильтр");
    expect(await seriousAxeFindings(page, '[data-testid="detail-operations"]')).toEqual([]);
    await page.keyboard.press("Escape");
    expect(await readStore(page, "detail")).toBeNull();
  });
});
