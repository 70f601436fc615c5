// The analytics page on a seeded account: its figures, guides and trends in both languages.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { seriousAxeFindings } from "./support/axe";
import { callStore, readStore, todayKey } from "./support/app";
import { keepScreenshot, startHarness, type Harness } from "./support/harness";
import { reachMainShell } from "./support/session";

const GREEN = "rgb(121, 214, 179)";
const CORAL = "rgb(255, 180, 171)";
const GUIDES = [
  { id: "categories", title: "Guide: Expenses by Category" },
  { id: "capital", title: "Guide: Balance & Capital" },
  { id: "month_metrics", title: "Guide: Monthly Metrics" },
  { id: "averages", title: "Guide: Averages & Activity" },
  { id: "savings_overview", title: "Guide: Savings Overview" },
  { id: "goals_status", title: "Guide: Savings Goals Status" },
  { id: "goals_flow", title: "Guide: Monthly Goals Flow" },
  { id: "goals_breakdown", title: "Guide: Goals Breakdown" },
  { id: "goals_history", title: "Guide: Lifetime Goals History" },
  { id: "lifetime_totals", title: "Guide: Lifetime Totals" },
  { id: "trends", title: "Guide: Trends" },
];

/** Groups of digits are set apart by no-break spaces: compare with plain ones. */
const plain = (text: string | null) => (text ?? "").replace(/[\u00a0\u202f]/g, " ").trim();

describe("analytics page", () => {
  let harness: Harness;
  let page: Page;
  let today: string;
  let thisMonth: string;
  let lastMonth: string;

  beforeAll(async () => {
    harness = await startHarness();
    ({ page } = await reachMainShell(harness, "analytics"));
    await page.getByTestId("toast").waitFor({ state: "detached", timeout: 10_000 });
    today = await todayKey(page);
    thisMonth = today.slice(0, 7);
    const [year, month] = thisMonth.split("-").map(Number);
    lastMonth = month === 1 ? `${year - 1}-12` : `${year}-${String(month - 1).padStart(2, "0")}`;

    await callStore(page, "addCategory", { name: "Food", type: "expense", icon: "restaurant", color: "", monthlyLimit: 500 });
    await callStore(page, "addCategory", { name: "Rent", type: "expense", icon: "home", color: "#C48BFA", monthlyLimit: null });
    const categories = (await readStore(page, "data")) as { categories: { id: string; name: string }[] };
    const idOf = (name: string) => categories.categories.find((category) => category.name === name)!.id;
    const add = (fields: Record<string, unknown>) => callStore(page, "addTransaction", { description: "", ...fields });
    await add({ type: "income", amount: 200, date: `${lastMonth}-15` });
    await add({ type: "expense", amount: 90, categoryId: idOf("Food"), date: `${lastMonth}-15` });
    await add({ type: "income", amount: 1000, date: today });
    await add({ type: "expense", amount: 300, categoryId: idOf("Food"), date: today });
    await add({ type: "expense", amount: 400, categoryId: idOf("Rent"), date: today });
    await callStore(page, "addGoal", { name: "Trip", targetAmount: 1000, icon: "flight", color: "" });
    const { goals } = (await readStore(page, "data")) as { goals: { id: string }[] };
    await callStore(page, "depositToGoal", goals[0].id, 200);

    await page.getByTestId("nav-analytics").click();
    await page.getByTestId("stats-page").waitFor();
  });
  afterAll(async () => {
    await harness?.stop();
  });

  const figure = (name: string) => page.locator(`[data-testid="page-analytics"] [data-figure="${name}"]`);
  const rowTexts = async (row: Locator) =>
    Promise.all(
      ["figure-title", "figure-label", "figure-note", "figure-value"].map(async (part) =>
        plain(await row.locator(`.${part}`).textContent()),
      ),
    );

  it("shows the month's and the history's figures as computed by hand", async () => {
    const expected: Record<string, string[]> = {
      "segment-1": ["Rent", "Top #1", "57.1%", "-400 $"],
      "segment-2": ["Food", "Top #2", "42.9%", "-300 $"],
      // 1000 + 200 - 300 - 400 - 90 - 200 deposited.
      "capital-balance": ["Current available balance", "Total Balance", "Total", "210 $"],
      "capital-goals": ["Accumulated in goals", "Goal", "1 goals", "200 $"],
      "capital-total": ["Total capital (Balance + Goals)", "Capital", "Total", "410 $"],
      "capital-initial": ["Initial profile balance", "Profile", "Default", "0 $"],
      "month-income": ["Month income", "Income", "1 tx", "+1 000 $"],
      "month-expense": ["Month expense", "Expense", "2 tx", "-700 $"],
      "month-net": ["Net result (Cash flow)", "Net", "Result", "+300 $"],
      "month-rate": ["Savings rate", "Percent", "Share", "30.0%"],
      "month-deposits": ["Deposited to goals this month", "Deposit", "Month", "200 $"],
      "savings-target": ["Total target amount", "Plan", "1 goals", "1 000 $"],
      "savings-progress": ["Overall progress", "Progress", "Share", "20%"],
      "savings-remaining": ["Remaining to save", "Remaining", "To goal", "800 $"],
      "status-done": ["Goals completed 100%", "done", "Goals", "0 pcs"],
      "status-active": ["Goals in progress", "In progress", "Goals", "1 pcs"],
      "status-target": ["Average target amount", "Average", "Plan", "1 000 $"],
      "flow-deposits": ["Deposited this month", "Deposit", "1 tx", "+200 $"],
      "flow-growth": ["Net savings growth", "Growth", "Result", "+200 $"],
      goal: ["Trip", "Saving", "20%", "200 $"],
      "history-operations": ["Total operations", "Total", "All time", "1 tx"],
      "lifetime-income": ["All-time income", "Income", "All time", "+1 200 $"],
      "lifetime-expense": ["All-time expenses", "Expense", "All time", "-790 $"],
      "lifetime-count": ["All-time transactions count", "Total", "All time", "6 tx"],
    };
    for (const [name, texts] of Object.entries(expected)) {
      expect.soft(await rowTexts(figure(name)), name).toEqual(texts);
    }
    expect(
      await figure("month-net")
        .locator(".figure-value")
        .evaluate((element) => getComputedStyle(element).color),
    ).toBe(GREEN);
    expect(
      await figure("segment-1")
        .locator(".figure-value")
        .evaluate((element) => getComputedStyle(element).color),
    ).toBe(CORAL);

    // Rent keeps its own colour; Food, met second among the kept parts, takes the palette's second.
    const parts = page.getByTestId("segment-bar").locator(".segment-part");
    expect(await parts.allTextContents()).toEqual(["57%", "43%"]);
    expect(await parts.evaluateAll((elements) => elements.map((element) => getComputedStyle(element).backgroundColor))).toEqual([
      "rgb(196, 139, 250)",
      GREEN,
    ]);

    // The first record is from the 15th of last month, read at midnight UTC; the period is rounded up.
    const [year, month] = lastMonth.split("-").map(Number);
    const days = Math.ceil((Date.now() - Date.UTC(year, month - 1, 15)) / 86_400_000);
    expect(plain(await figure("lifetime-days").locator(".figure-value").textContent())).toBe(`${days} d.`);
    await keepScreenshot(page, "analytics/figures");
  });

  it("draws the trends with the months' exact figures in the text alternative and on keyboard focus", async () => {
    const flow = page.getByTestId("trend-flow-table");
    const rowOf = async (table: Locator, index: number) =>
      (await table.locator("tbody tr").nth(index).locator("th, td").allTextContents()).map(plain);
    const label = (key: string) =>
      `${["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"][Number(key.slice(5)) - 1]} ${key.slice(0, 4)}`;
    expect(await flow.locator("tbody tr").count()).toBe(12);
    expect(await rowOf(flow, 11)).toEqual([label(thisMonth), "1 000 $", "700 $", "300 $"]);
    expect(await rowOf(flow, 10)).toEqual([label(lastMonth), "200 $", "90 $", "110 $"]);
    expect(await rowOf(flow, 9)).toEqual([expect.any(String), "0 $", "0 $", "0 $"]);
    // Net worth at last month's end: today's 410 less this month's income and expenses (+300).
    const worth = page.getByTestId("trend-worth-table");
    expect(await rowOf(worth, 11)).toEqual([label(thisMonth), "410 $", "210 $"]);
    expect(await rowOf(worth, 10)).toEqual([label(lastMonth), "110 $", "110 $"]);

    // The largest category of the month is chosen first; another one shows its months, limit and average.
    const picker = page.getByTestId("trend-category-picker");
    expect(await picker.locator("option:checked").textContent()).toBe("Rent");
    await picker.selectOption({ label: "Food" });
    const category = page.getByTestId("trend-category-table");
    expect(await rowOf(category, 11)).toEqual([label(thisMonth), "300 $", "500 $", "32,50 $"]);
    expect(await rowOf(category, 10)).toEqual([label(lastMonth), "90 $", "500 $", "32,50 $"]);

    const chart = page.getByTestId("trend-flow").locator("svg");
    const readout = page.getByTestId("trend-flow-readout");
    await chart.focus();
    expect(plain(await readout.textContent())).toBe(`${label(thisMonth)}Income: 1 000 $Expenses: 700 $Net: 300 $`);
    await page.keyboard.press("ArrowLeft");
    expect(plain(await readout.textContent())).toBe(`${label(lastMonth)}Income: 200 $Expenses: 90 $Net: 110 $`);
    await keepScreenshot(page, "analytics/trends");
  });

  it("passes axe on the whole page", async () => {
    expect(await seriousAxeFindings(page, '[data-testid="page-analytics"]')).toEqual([]);
  });

  it.each(["deep-dark", "light", "morning", "dark-pink", "dark-orange", "dark"])("is readable in the %s theme", async (theme) => {
    await callStore(page, "setTheme", theme);
    expect(await seriousAxeFindings(page, '[data-testid="page-analytics"]')).toEqual([]);
  });

  it.each(GUIDES)("opens the $id guide, which passes axe", async ({ id, title }) => {
    await page.getByTestId(`stats-${id}-info`).click();
    const guide = page.getByTestId("stats-guide");
    await guide.waitFor();
    expect(plain(await guide.locator(".block-title").first().textContent())).toBe(title);
    expect(await seriousAxeFindings(page, '[data-testid="stats-guide"]')).toEqual([]);
    await guide.getByRole("button", { name: "Got it" }).click();
    await guide.waitFor({ state: "detached" });
  });

  it("reads last month's averages and records, and follows a new transaction at once", async () => {
    await callStore(page, "prevMonth");
    const [year, month] = lastMonth.split("-").map(Number);
    const length = new Date(year, month, 0).getDate();
    const dayMonth = `15.${lastMonth.slice(5)}`;
    expect(await rowTexts(figure("avg-count"))).toEqual(["Transactions count this month", "Activity", "Total", "2 tx"]);
    // 90 over 28 to 31 days rounds to 3.
    expect(await rowTexts(figure("avg-daily"))).toEqual(["Average daily expense", "Daily", `${length} d.`, "3 $"]);
    expect(await rowTexts(figure("largest-expense"))).toEqual(["Largest expense", "Expense", dayMonth, "-90 $"]);
    expect(await rowTexts(figure("largest-income"))).toEqual(["Largest income", "Income", dayMonth, "+200 $"]);
    expect(await rowTexts(figure("segment-1"))).toEqual(["Food", "Top #1", "100.0%", "-90 $"]);
    await callStore(page, "nextMonth");

    await callStore(page, "addTransaction", { type: "income", amount: 500, date: today, description: "" });
    expect(await rowTexts(figure("month-income"))).toEqual(["Month income", "Income", "2 tx", "+1 500 $"]);
    expect(plain(await figure("lifetime-count").locator(".figure-value").textContent())).toBe("7 tx");
    expect(plain(await figure("month-rate").locator(".figure-value").textContent())).toBe("53.3%");
  });

  it("speaks Russian: figures, type labels and guides", async () => {
    await callStore(page, "setLanguage", "ru");
    try {
      expect(await rowTexts(figure("month-expense"))).toEqual(["Расход за месяц", "Расход", "2 оп.", "-700 $"]);
      expect(await rowTexts(figure("status-active"))).toEqual(["В процессе накопления", "В процессе", "Цели", "1 шт."]);
      expect(plain(await page.getByTestId("stats-month_metrics").locator("h2").textContent())).toBe("Показатели за текущий месяц");
      expect(await page.getByTestId("trend-flow-table").locator("thead th").allTextContents()).toEqual([
        "Месяц",
        "Доходы",
        "Расходы",
        "Сальдо",
      ]);

      await page.getByTestId("stats-goals_history-info").click();
      const guide = page.getByTestId("stats-guide");
      await guide.waitFor();
      expect(plain(await guide.locator(".block-title").first().textContent())).toBe("Справка: История накоплений за всё время");
      expect(await seriousAxeFindings(page, '[data-testid="stats-guide"]')).toEqual([]);
      await guide.getByRole("button", { name: "Понятно" }).click();
      await guide.waitFor({ state: "detached" });
      await keepScreenshot(page, "analytics/russian");
    } finally {
      await callStore(page, "setLanguage", "en");
    }
  });
});
