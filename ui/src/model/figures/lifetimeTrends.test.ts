// @vitest-environment node
import { describe, expect, test } from "vitest";
import type { Category, Transaction } from "../document";
import { daysTracking, goalHistory, lifetimeTotals } from "./lifetimeBlocks";
import { createMonthHistory } from "./monthHistory";
import { categoryTrend, monthlyFlow, trendMonths, worthSeries } from "./trends";

let serial = 0;
const tx = (date: string | undefined, type: Transaction["type"], amount: unknown, fields: Partial<Transaction> = {}): Transaction =>
  ({ id: `tx-${serial++}`, date, type, amount, ...fields }) as Transaction;
const historyOf = (records: Transaction[]) => createMonthHistory()(records);

describe("lifetime totals", () => {
  const now = new Date(Date.UTC(2025, 2, 10, 12));

  test.each([
    ["no transaction", null, 1],
    ["a first record today", "2025-03-10", 1],
    ["a first record yesterday: a day and a half, rounded up", "2025-03-09", 2],
    ["a first record in the future", "2025-04-01", 1],
    ["thirty years back: 10 958 days with eight leap days, and half of one", "1995-03-10", 10_959],
  ])("days in tracking with %s", (_name, firstDate, days) => {
    expect(daysTracking(firstDate, now)).toBe(days);
  });

  test("sums every record, dated or not, with goal income out of the income", () => {
    const history = historyOf([
      tx("2025-03-01", "income", 1000),
      tx(undefined, "income", "50"),
      tx("2024-01-01", "expense", 300),
      tx("2024-06-01", "expense", 200, { goalId: "g" }),
      tx("2024-02-01", "saving", 400, { goalId: "g" }),
      tx("2024-03-01", "saving_withdrawal", 100, { goalId: "g" }),
      tx("2024-04-01", "income", 60, { goalId: "g", description: "Возврат" }),
      tx("2024-05-01", "income", 70, { goalId: "g", description: "старый перевод" }),
    ]);
    expect(lifetimeTotals(history, now)).toEqual({ income: 1050, expense: 500, deposit: 400, count: 8, daysTracking: 435 });
    expect(goalHistory(history)).toEqual({ deposit: 400, withdrawal: 160, operations: 3 });
  });
});

describe("trend months", () => {
  test.each([
    ["within a year", 2025, 11, "2025-01", "2025-12"],
    ["across a year change", 2025, 1, "2024-03", "2025-02"],
    ["ending in January", 2025, 0, "2024-02", "2025-01"],
  ])("%s", (_name, year, month, first, last) => {
    const months = trendMonths(year, month);
    expect(months).toHaveLength(12);
    expect([months[0], months[11]]).toEqual([first, last]);
    expect(new Set(months).size).toBe(12);
  });
});

describe("trend series", () => {
  const months = ["2024-11", "2024-12", "2025-01", "2025-02"];
  const records = [
    tx("2025-02-03", "income", 1000),
    tx("2025-02-04", "expense", 400),
    tx("2025-02-05", "saving", 300, { goalId: "g" }),
    tx("2024-12-31", "income", 500),
    tx("2024-12-01", "expense", 100, { goalId: "g" }),
    tx("2025-03-02", "expense", 50),
    tx(undefined, "income", 999),
  ];

  test("income, expenses and net per month, months without records as zero", () => {
    expect(monthlyFlow(historyOf(records), months)).toEqual([
      { month: "2024-11", income: 0, expense: 0, net: 0 },
      { month: "2024-12", income: 500, expense: 100, net: 400 },
      { month: "2025-01", income: 0, expense: 0, net: 0 },
      { month: "2025-02", income: 1000, expense: 400, net: 600 },
    ]);
  });

  test("month-end balance and net worth count back from today's, goal transfers moving net worth not at all", () => {
    // Today: balance 2000, goals 300 (net worth 2300). March moved both by -50; February the balance by
    // +1000 -400 -300 = +300 and net worth by +600; December net worth by +400 and the balance by +500 (a
    // completion leaves the balance alone).
    expect(worthSeries(historyOf(records), months, 2000, 300)).toEqual([
      { month: "2024-11", balance: 2050 - 300 - 500, netWorth: 2350 - 600 - 400 },
      { month: "2024-12", balance: 1750, netWorth: 1750 },
      { month: "2025-01", balance: 1750, netWorth: 1750 },
      { month: "2025-02", balance: 2050, netWorth: 2350 },
    ]);
  });

  test("a month after the last record holds today's figures", () => {
    expect(worthSeries(historyOf(records), ["2026-01"], 2000, 300)).toEqual([{ month: "2026-01", balance: 2000, netWorth: 2300 }]);
  });

  const categories: Category[] = [
    { id: "cat-food", name: "Food", type: "expense", icon: "", color: "", monthlyLimit: 500, updatedAt: 0 },
    { id: "cat-job", name: "Job", type: "income", icon: "", color: "", updatedAt: 0 },
  ];

  test("one category per month against its limit and its average over every month", () => {
    const trend = categoryTrend(
      historyOf([
        tx("2025-02-01", "expense", 300, { categoryId: "cat-food" }),
        tx("2025-02-02", "expense", "100", { categoryId: "food" }),
        tx("2024-12-10", "expense", 200, { description: "Food" }),
        tx("2024-12-11", "expense", 999, { categoryId: "cat-other" }),
        tx("2024-12-12", "income", 999, { categoryId: "cat-food" }),
      ]),
      months,
      categories,
      "cat-food",
    );
    expect(trend).toMatchObject({
      points: [
        { month: "2024-11", spent: 0 },
        { month: "2024-12", spent: 200 },
        { month: "2025-01", spent: 0 },
        { month: "2025-02", spent: 400 },
      ],
      limit: 500,
      average: 150,
    });
  });

  test("follows a changed month and renamed categories, never a stale month", () => {
    const follow = createMonthHistory();
    const linkedByName = tx("2025-02-01", "expense", 40, { categoryId: "food" });
    const first = follow([linkedByName, tx("2024-12-01", "expense", 10, { categoryId: "cat-food" })]);
    const spent = (history: typeof first, list: Category[]) =>
      categoryTrend(history, months, list, "cat-food")!.points.map((point) => point.spent);
    expect(spent(first, categories)).toEqual([0, 10, 0, 40]);
    const second = follow([{ ...linkedByName, amount: 45 }, ...first.month("2024-12").records]);
    expect(spent(second, categories)).toEqual([0, 10, 0, 45]);
    const renamed = categories.map((category) => (category.id === "cat-food" ? { ...category, name: "Meals" } : category));
    expect(spent(second, renamed)).toEqual([0, 10, 0, 0]);
  });

  test("a deleted or income category has no trend", () => {
    const history = historyOf(records);
    expect(categoryTrend(history, months, categories, "cat-gone")).toBeNull();
    expect(categoryTrend(history, months, categories, "cat-job")).toBeNull();
  });
});
