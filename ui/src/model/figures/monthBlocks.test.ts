// @vitest-environment node
import { describe, expect, test } from "vitest";
import type { Category, Transaction } from "../document";
import { categorySegments, countedDays, monthAverages, monthGoalFlow, monthResults, SEGMENT_PALETTE } from "./monthBlocks";
import { createMonthHistory } from "./monthHistory";

const MONTH = "2025-03";

function tx(fields: Partial<Omit<Transaction, "amount">> & { amount?: unknown }, index = 0): Transaction {
  return { id: `tx-${index}`, type: "expense", date: `${MONTH}-05`, amount: 0, ...fields } as Transaction;
}

function monthOf(records: (Partial<Omit<Transaction, "amount">> & { amount?: unknown })[], key = MONTH) {
  return createMonthHistory()(records.map(tx)).month(key);
}

function category(id: string, fields: Partial<Category> = {}): Category {
  return { id, name: id, type: "expense", icon: "shopping_cart", color: "", updatedAt: 0, ...fields };
}

describe("month results", () => {
  test.each([
    { name: "a loss: no savings rate", records: [{ type: "income", amount: 1000 }, { amount: 1200 }], net: -200, rate: 0 },
    { name: "a gain of 30 %", records: [{ type: "income", amount: 1000 }, { amount: 700 }], net: 300, rate: 30 },
    { name: "no income at all", records: [{ amount: 50 }], net: -50, rate: 0 },
    { name: "only goal withdrawals", records: [{ type: "saving_withdrawal", amount: 80, goalId: "g" }], net: 0, rate: 0 },
    {
      name: "amounts stored as text, junk as 0",
      records: [{ type: "income", amount: "400" }, { amount: "100.5" }, { amount: "abc" }],
      net: 299.5,
      rate: 74.875,
    },
    {
      name: "a goal completion is an expense",
      records: [
        { type: "income", amount: 500 },
        { amount: 250, goalId: "g" },
      ],
      net: 250,
      rate: 50,
    },
    { name: "goal income is no income", records: [{ type: "income", amount: 500, goalId: "g", description: "Возврат" }], net: 0, rate: 0 },
  ] as const)("$name", ({ records, net, rate }) => {
    const results = monthResults(monthOf(records as never));
    expect(results.net).toBe(net);
    expect(results.savingsRate).toBe(rate);
  });

  test("records without a date, or of another month, are not the month's", () => {
    const results = monthResults(
      monthOf([{ type: "income", amount: 10, date: undefined }, { amount: 20, date: "2025-04-01" }, { amount: 5 }]),
    );
    expect(results).toMatchObject({ income: 0, incomeCount: 0, expense: 5, expenseCount: 1 });
  });
});

describe("goal flow of the month", () => {
  test.each([
    {
      name: "only withdrawals: growth is negative",
      records: [
        { type: "saving_withdrawal", amount: 30, goalId: "g" },
        { type: "saving_withdrawal", amount: 20, goalId: "g" },
      ],
      flow: { deposit: 0, depositCount: 0, withdrawal: 50, withdrawalCount: 2, growth: -50 },
    },
    {
      name: "older goal income counts as withdrawn only when it says it is a return, but always as an operation",
      records: [
        { type: "saving", amount: 100, goalId: "g" },
        { type: "income", amount: 40, goalId: "g", description: "Возврат из цели" },
        { type: "income", amount: 25, goalId: "g", description: "Перевод" },
      ],
      flow: { deposit: 100, depositCount: 1, withdrawal: 40, withdrawalCount: 2, growth: 60 },
    },
  ] as const)("$name", ({ records, flow }) => {
    expect(monthGoalFlow(monthOf(records as never))).toEqual(flow);
  });

  test("the month results carry the same deposit and withdrawal sums", () => {
    const month = monthOf([
      { type: "saving", amount: 70, goalId: "g" },
      { type: "income", amount: 9, goalId: "g", description: "Возврат" },
    ]);
    expect(monthResults(month)).toMatchObject({ deposit: 70, withdrawal: 9 });
  });
});

describe("spending by category", () => {
  const food = category("cat-food", { name: "Food", color: "#112233", icon: "restaurant" });
  const rent = category("cat-rent", { name: "Rent" });
  const fun = category("cat-fun", { name: "Fun", icon: "" });
  const salary = category("cat-salary", { name: "Salary", type: "income" });

  test("records without a category fill one uncategorized segment", () => {
    expect(categorySegments([food], monthOf([{ amount: 100 }, { amount: 100 }, { amount: 101 }]), "Uncategorized")).toEqual([
      {
        key: "no-category",
        category: undefined,
        name: "Uncategorized",
        icon: "help_outline",
        color: SEGMENT_PALETTE[0],
        amount: 301,
        percent: 100,
      },
    ]);
  });

  test("categories without colour take the palette by first appearance, whatever their final order", () => {
    const segments = categorySegments(
      [food, rent, fun],
      monthOf([
        { categoryId: "cat-rent", amount: 10 },
        { categoryId: "cat-fun", amount: 50 },
      ]),
      "-",
    );
    expect(segments.map((segment) => [segment.name, segment.color, segment.icon])).toEqual([
      ["Fun", SEGMENT_PALETTE[1], "folder"],
      ["Rent", SEGMENT_PALETTE[0], "shopping_cart"],
    ]);
  });

  test.each([
    ["the id", { categoryId: "cat-food" }],
    ["the id in another case", { categoryId: "CAT-FOOD" }],
    ["the name in another case", { categoryId: "food" }],
    ["the trimmed description as a name", { description: "  FOOD " }],
    ["an unknown id with the description as a name", { categoryId: "cat-gone", description: "Food" }],
  ])("a record finds its category by %s", (_name, link) => {
    const [segment] = categorySegments([salary, food], monthOf([{ amount: 40, ...link }]), "-");
    expect(segment).toMatchObject({ key: "cat-food", name: "Food", color: "#112233", percent: 100 });
  });

  test("an income category's name matches no expense; a deleted category's records are uncategorized", () => {
    const segments = categorySegments(
      [salary],
      monthOf([
        { categoryId: "cat-salary", amount: 5 },
        { categoryId: "cat-deleted", amount: 5 },
      ]),
      "Без категории",
    );
    expect(segments.map((segment) => segment.key)).toEqual(["no-category"]);
    expect(segments[0].amount).toBe(10);
  });

  test("shares are rounded to one decimal, equal amounts keep first appearance, non-positive sums drop out", () => {
    const segments = categorySegments(
      [food, rent, fun],
      monthOf([
        { categoryId: "cat-rent", amount: 452 },
        { categoryId: "cat-food", amount: 452 },
        { categoryId: "cat-fun", amount: 96 },
        { amount: 30 },
        { amount: -30 },
        { type: "income", amount: 999, categoryId: "cat-food" },
      ]),
      "-",
    );
    expect(segments.map((segment) => [segment.key, segment.percent])).toEqual([
      ["cat-rent", 45.2],
      ["cat-food", 45.2],
      ["cat-fun", 9.6],
    ]);
  });

  test("no expense in the month gives no segment", () => {
    expect(categorySegments([food], monthOf([{ type: "income", amount: 10 }]), "-")).toEqual([]);
  });
});

describe("averages and records", () => {
  const today = new Date(2025, 2, 10, 15, 0);

  test.each([
    ["the current month counts the days so far", "2025-03", 10],
    ["last month counts its length", "2025-02", 28],
    ["a leap February", "2024-02", 29],
    ["a future month counts its length", "2025-04", 30],
  ])("%s", (_name, key, days) => {
    expect(countedDays(key, today)).toBe(days);
  });

  test("day counts on the first of the month", () => {
    expect(countedDays("2025-03", new Date(2025, 2, 1))).toBe(1);
  });

  test("averages round half up and records keep the first of equal amounts", () => {
    const month = monthOf([
      { amount: 300, date: "2025-03-02" },
      { amount: 305, date: "2025-03-04" },
      { amount: 305, date: "2025-03-09" },
      { type: "income", amount: 1001, date: "2025-03-01" },
      { type: "income", amount: 1000, date: "2025-03-03" },
      { type: "income", amount: 5000, goalId: "g", date: "2025-03-03" },
    ]);
    expect(monthAverages(month, MONTH, today)).toEqual({
      count: 6,
      days: 10,
      dailyExpense: 91, // 910 / 10
      expenseCheck: 303, // 910 / 3 = 303.33
      incomeCheck: 1001, // 2001 / 2 = 1000.5
      largestExpense: { amount: 305, dayMonth: "04.03" },
      largestIncome: { amount: 1001, dayMonth: "01.03" },
    });
  });

  test("an empty month averages to zero with no records", () => {
    expect(monthAverages(monthOf([], "2025-01"), "2025-01", today)).toEqual({
      count: 0,
      days: 31,
      dailyExpense: 0,
      expenseCheck: 0,
      incomeCheck: 0,
      largestExpense: null,
      largestIncome: null,
    });
  });

  test("a record dated by month only has no day to show", () => {
    expect(monthAverages(monthOf([{ amount: 7, date: "2025-03" }]), MONTH, today).largestExpense).toEqual({ amount: 7, dayMonth: null });
  });
});
