// @vitest-environment node
import { describe, expect, test } from "vitest";
import type { Category, Transaction } from "../document";
import { categoryMonthTotals, effectiveLimit, limitColor, limitOf, measureLimit, monthSpendingById } from "./categoryLimits";

const category = (id: string, name: string, fields: Partial<Category> = {}): Category => ({
  id,
  name,
  type: "expense",
  icon: "restaurant",
  color: "#A8C7FA",
  monthlyLimit: null,
  updatedAt: 1,
  ...fields,
});

const CATEGORIES = [category("cat-Food", "Еда"), category("cat-taxi", "Taxi")];

const tx = (fields: Partial<Transaction>): Transaction => ({ id: "tx-1", type: "expense", amount: 100, date: "2025-03-04", ...fields });

describe("limit measure and colour", () => {
  test.each([
    { name: "no limit", spent: 500, limit: null, percentage: 0, usedPercent: null, over: false },
    { name: "nothing spent", spent: 0, limit: 1000, percentage: 0, usedPercent: 0, over: false },
    { name: "half", spent: 500, limit: 1000, percentage: 50, usedPercent: 50, over: false },
    { name: "exactly at the limit is not over", spent: 1000, limit: 1000, percentage: 100, usedPercent: 100, over: false },
    { name: "one cent over", spent: 1000.01, limit: 1000, percentage: 100, usedPercent: 100, over: true },
    { name: "past the limit: bar full, label uncapped", spent: 1500, limit: 1000, percentage: 100, usedPercent: 150, over: true },
    { name: "rounded label", spent: 1, limit: 3, percentage: expect.closeTo(33.333, 3), usedPercent: 33, over: false },
  ])("$name", ({ spent, limit, percentage, usedPercent, over }) => {
    const measure = measureLimit(spent, limit);
    expect(measure).toEqual({ limit, percentage, usedPercent, over });
    expect(limitColor("#A8C7FA", measure)).toBe(over ? "var(--accent-coral)" : "#A8C7FA");
  });

  test.each([
    { name: "numeric expense limit", fields: { monthlyLimit: 1000 }, expected: 1000 },
    { name: "null", fields: { monthlyLimit: null }, expected: null },
    { name: "zero", fields: { monthlyLimit: 0 }, expected: null },
    { name: "negative", fields: { monthlyLimit: -5 }, expected: null },
    { name: "text from an old file", fields: { monthlyLimit: "250" as unknown as number }, expected: null },
    { name: "text that is no number", fields: { monthlyLimit: "lots" as unknown as number }, expected: null },
    { name: "income category never has one", fields: { type: "income" as const, monthlyLimit: 1000 }, expected: null },
  ])("stored limit: $name", ({ fields, expected }) => {
    expect(limitOf(category("cat-a", "A", fields))).toBe(expected);
  });

  test.each([
    { name: "typed amount wins", typed: "300,5", stored: 1000, expected: 300.5 },
    { name: "blank field falls back to the stored limit", typed: "  ", stored: 1000, expected: 1000 },
    { name: "typed 0 means no limit", typed: "0", stored: 1000, expected: null },
    { name: "a lone comma is no number", typed: ",", stored: 1000, expected: null },
    { name: "nothing anywhere", typed: "", stored: null, expected: null },
  ])("editor's effective limit: $name", ({ typed, stored, expected }) => {
    expect(effectiveLimit(typed, category("cat-a", "A", { monthlyLimit: stored }))).toBe(expected);
  });
});

describe("month totals", () => {
  const transactions = [
    tx({ id: "a", categoryId: "cat-Food", amount: 1000 }),
    tx({ id: "b", categoryId: "cat-food", amount: 300 }),
    tx({ id: "c", description: " еда ", amount: 200 }),
    tx({ id: "g", categoryId: "ЕДА", amount: 100 }),
    tx({ id: "h", categoryId: "cat-gone", description: "lunch", amount: 70 }),
    tx({ id: "d", categoryId: "cat-Food", amount: 999, date: "2025-04-01" }),
    tx({ id: "e", categoryId: "cat-Food", amount: "12,5" as unknown as number }),
    tx({ id: "f", categoryId: "cat-taxi", type: "income", amount: 40 }),
  ];

  test("the detail screen counts each record of the month once, by id in any case, by name, or by its description", () => {
    const totals = categoryMonthTotals({ categories: CATEGORIES, transactions }, "2025-03");
    expect(Object.fromEntries(totals)).toEqual({ "cat-Food": 1600, "cat-taxi": 40 });
  });

  test("the editor counts only records holding the exact id", () => {
    expect(monthSpendingById(transactions, "cat-Food", "2025-03")).toBe(1000);
    expect(monthSpendingById(transactions, undefined, "2025-03")).toBe(0);
  });
});
