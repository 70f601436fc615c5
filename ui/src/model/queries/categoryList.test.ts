// @vitest-environment node
import { expect, test } from "vitest";
import type { Category, Transaction } from "../document";
import { categoryLists, type CategoryFilter } from "./categoryList";

const cat = (id: string, name: string, type: Category["type"], monthlyLimit: number | null = null): Category => ({
  id,
  name,
  type,
  icon: "",
  color: "",
  monthlyLimit,
  updatedAt: 1,
});
const categories = [
  cat("c-b", "Бензин", "expense"),
  cat("c-a", "Аптека", "expense", 1000),
  cat("c-e", "ёлка", "expense"),
  cat("c-s", "Зарплата", "income"),
];
const tx = (id: string, categoryId: string, amount: number, date = "2025-03-02"): Transaction => ({
  id,
  type: "expense",
  amount,
  categoryId,
  date,
});
const transactions = [tx("1", "c-a", 1500), tx("2", "c-s", 900), tx("3", "c-a", 1, "2025-02-01")];

test.each([
  { filter: "all", search: "", expense: ["c-a", "c-b", "c-e"], income: ["c-s"] },
  { filter: "expense", search: "", expense: ["c-a", "c-b", "c-e"], income: null },
  { filter: "income", search: "", expense: null, income: ["c-s"] },
  { filter: "all", search: "ЁЛ", expense: ["c-e"], income: [] },
])("filter $filter, search '$search': totals first, then names in the language's order", ({ filter, search, expense, income }) => {
  const lists = categoryLists(
    { categories, transactions },
    { monthKey: "2025-03", filter: filter as CategoryFilter, search, language: "ru" },
  );
  expect(lists.expense?.map((row) => row.category.id) ?? null).toEqual(expense);
  expect(lists.income?.map((row) => row.category.id) ?? null).toEqual(income);
});

test("a category 1500 into a 1000 limit reads 150% and over", () => {
  const lists = categoryLists({ categories, transactions }, { monthKey: "2025-03", filter: "all", search: "", language: "en" });
  expect(lists.expense?.[0]).toMatchObject({ total: 1500, measure: { percentage: 100, usedPercent: 150, over: true } });
});
