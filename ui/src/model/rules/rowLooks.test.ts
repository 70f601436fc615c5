// @vitest-environment node
import { describe, expect, test } from "vitest";
import type { Category, Goal, Transaction } from "../document";
import { makeCategoryLookup, makeGoalLookup } from "../queries/recordLookup";
import { homeRowLook, operationsRowLook, shortDate, type RowLook } from "./rowLooks";

const categories = [
  { id: "cat-food", name: "Food", type: "expense", icon: "restaurant", color: "#f00", updatedAt: 1 },
  { id: "cat-pay", name: "Salary", type: "income", icon: "work", color: "#0f0", updatedAt: 1 },
  { id: "cat-bare", name: "Bare", type: "expense", icon: "", color: "", updatedAt: 1 },
] as Category[];
const goals = [
  { id: "goal-car", name: "Car", targetAmount: 1000, currentAmount: 0, icon: "directions_car", color: "", createdAt: "" },
] as Goal[];
const lookups = { categories: makeCategoryLookup(categories), goal: makeGoalLookup(goals) };

const tx = (fields: Partial<Transaction>): Transaction => ({ id: "tx-1", type: "expense", amount: 10, date: "2025-03-05", ...fields });

type Case = [string, Partial<Transaction>, Partial<RowLook>];

describe("home rows", () => {
  test.each<Case>([
    [
      "expense in a category",
      { categoryId: "cat-food" },
      {
        icon: "restaurant",
        iconColor: "#f00",
        title: { text: "Food" },
        label: "tx.typeExpense",
        amountColor: "var(--accent-coral)",
        sign: "-",
      },
    ],
    ["expense naming its category by name in another case", { categoryId: "FOOD" }, { icon: "restaurant", title: { text: "Food" } }],
    ["expense naming its category id in another case", { categoryId: "CAT-FOOD" }, { icon: "restaurant" }],
    ["expense with a description", { categoryId: "cat-food", description: "Lunch 🍜" }, { title: { text: "Lunch 🍜" } }],
    [
      "expense of a deleted category",
      { categoryId: "cat-gone" },
      { icon: "remove_circle_outline", iconColor: "var(--accent-coral)", title: { key: "tx.typeExpense" } },
    ],
    [
      "expense of a category without icon or colour",
      { categoryId: "cat-bare" },
      { icon: "remove_circle_outline", iconColor: "var(--accent-coral)", title: { text: "Bare" } },
    ],
    ["goal completion", { goalId: "goal-car" }, { icon: "remove_circle_outline", title: { key: "tx.typeExpense" }, sign: "-" }],
    [
      "income",
      { type: "income", categoryId: "cat-pay" },
      { icon: "work", iconColor: "#0f0", title: { text: "Salary" }, label: "tx.typeIncome", amountColor: "var(--accent-green)", sign: "+" },
    ],
    [
      "income without category",
      { type: "income" },
      { icon: "add_circle_outline", iconColor: "var(--accent-green)", title: { key: "tx.typeIncome" } },
    ],
    [
      "old-style withdrawal",
      { type: "income", goalId: "goal-car" },
      {
        icon: "directions_car",
        iconColor: "var(--accent-cyan)",
        title: { text: "Car" },
        label: "tx.typeGoal",
        amountColor: "var(--accent-green)",
        sign: "+",
      },
    ],
    [
      "deposit",
      { type: "saving", goalId: "goal-car" },
      { icon: "directions_car", title: { text: "Car" }, label: "tx.typeGoal", amountColor: "var(--accent-cyan)", sign: "-" },
    ],
    [
      "deposit to a deleted goal",
      { type: "saving", goalId: "goal-gone" },
      { icon: "savings", iconColor: "var(--accent-cyan)", title: { key: "rows.goalDeposit" } },
    ],
    [
      "withdrawal from a deleted goal",
      { type: "saving_withdrawal", goalId: "goal-gone" },
      { icon: "savings", title: { key: "rows.goalWithdrawal" }, amountColor: "var(--accent-green)", sign: "+" },
    ],
    [
      "unknown type",
      { type: "transfer" as Transaction["type"], description: "?" },
      { icon: "receipt", iconColor: "var(--text-subtle)", title: { text: "?" }, label: null, amountColor: "var(--text-main)", sign: "" },
    ],
  ])("%s", (_name, fields, expected) => {
    expect(homeRowLook(tx(fields), lookups)).toMatchObject(expected);
  });
});

describe("operations rows", () => {
  test.each<Case>([
    [
      "expense",
      { categoryId: "cat-food" },
      { icon: "restaurant", iconColor: "var(--accent-coral)", title: { text: "Food" }, label: "tx.typeExpense", sign: "-" },
    ],
    ["expense linked by name is not found here", { categoryId: "Food" }, { icon: "receipt", title: { key: "rows.untitled" } }],
    [
      "income",
      { type: "income", categoryId: "cat-pay" },
      { icon: "work", iconColor: "var(--accent-green)", label: "tx.typeIncome", sign: "+" },
    ],
    ["income without category", { type: "income" }, { icon: "trending_up", title: { key: "rows.untitled" } }],
    [
      "deposit",
      { type: "saving", goalId: "goal-car" },
      { icon: "directions_car", iconColor: "var(--accent-cyan)", title: { text: "Car" }, label: "tx.typeGoal", sign: "" },
    ],
    [
      "deposit to a deleted goal with a labelled description",
      { type: "saving", goalId: "goal-gone", description: "Пополнение цели:  Дом" },
      { icon: "savings", title: { text: "Дом" } },
    ],
    [
      "withdrawal",
      { type: "saving_withdrawal", goalId: "goal-car" },
      { iconColor: "var(--text-muted)", label: "rows.withdrawal", amountColor: "var(--text-muted)", sign: "" },
    ],
    ["old-style withdrawal", { type: "income", goalId: "goal-car" }, { icon: "directions_car", label: "rows.withdrawal", sign: "" }],
    [
      "goal completion keeps its description, not the goal name",
      { goalId: "goal-car", description: "Goal: Car done" },
      { icon: "receipt", title: { text: "Car done" }, label: "tx.typeExpense", sign: "-" },
    ],
    ["goal completion without description", { goalId: "goal-car" }, { title: { key: "tx.typeGoal" } }],
  ])("%s", (_name, fields, expected) => {
    expect(operationsRowLook(tx(fields), lookups)).toMatchObject(expected);
  });
});

test.each([
  ["2025-03-05", "05.03"],
  ["", ""],
  [undefined, ""],
])("the short date of %j is %j", (date, expected) => {
  expect(shortDate(date)).toBe(expected);
});
