// @vitest-environment node
import { describe, expect, test } from "vitest";
import type { ZembraDocument } from "../document";
import { computeBalance, computeMonthTotals, computeTotalSavings } from "../figures/figures";
import { categoryMonthTotals } from "../figures/categoryLimits";
import { makeCategoryLookup, makeGoalLookup } from "../queries/recordLookup";
import { homeRowLook } from "../rules/rowLooks";
import * as ops from "./index";
import type { Moment } from "./journal";

const MONTH = "2027-01";

function momentOn(dateKey: string): Moment {
  let counter = 0;
  return {
    timestamp: `${dateKey}T09:00:00.000Z`,
    epochMs: Date.parse(`${dateKey}T09:00:00.000Z`),
    dateKey,
    time: "12:00",
    makeId: (prefix) => `${prefix}${dateKey}-${++counter}`,
    deviceId: "device-test",
  };
}
const moment = momentOn("2027-01-31");

function fixture(): ZembraDocument {
  return {
    settings: { initialBalance: 10_000, currency: "USD" },
    transactions: [{ id: "tx-food", type: "expense", amount: 100, categoryId: "cat-food", date: "2027-01-02", description: "Lunch" }],
    categories: [{ id: "cat-food", name: "Food", type: "expense", icon: "restaurant", color: "#FFB4AB", monthlyLimit: 500, updatedAt: 1 }],
    goals: [
      {
        id: "goal-trip",
        name: "Trip",
        targetAmount: 1000,
        currentAmount: 0,
        icon: "flight",
        color: "var(--accent-cyan)",
        createdAt: "2027-01-01T00:00:00.000Z",
      },
    ],
    plannedExpenses: [
      {
        id: "plan-rent",
        title: "Rent",
        amount: 700,
        date: "2027-01-31",
        categoryId: "cat-food",
        repeat: "monthly",
        repeatDay: 31,
        createdAt: "2027-01-01T00:00:00.000Z",
      },
      { id: "plan-gift", title: "Gift", amount: 50, date: "2027-01-31", createdAt: "2027-01-01T00:00:00.000Z" },
    ],
    activities: [],
  };
}

type Step = (document: ZembraDocument) => ZembraDocument | null;
const figures = (document: ZembraDocument) => ({
  balance: computeBalance(document),
  savings: computeTotalSavings(document),
  expense: computeMonthTotals(document, MONTH).monthExpense,
  saved: document.goals[0]?.currentAmount,
});

describe("goal money", () => {
  const deposit =
    (amount: number): Step =>
    (d) =>
      ops.depositToGoal(d, { goalId: "goal-trip", amount }, moment);
  const withdraw =
    (amount: number): Step =>
    (d) =>
      ops.withdrawFromGoal(d, { goalId: "goal-trip", amount }, moment);
  const complete: Step = (d) => ops.completeGoal(d, "goal-trip", moment);
  const remove: Step = (d) => ops.deleteGoal(d, "goal-trip", moment);

  test.each([
    {
      name: "deposit 500 moves it from the balance into savings",
      steps: [deposit(500)],
      after: { balance: 9400, savings: 500, expense: 100, saved: 500 },
    },
    {
      name: "withdraw 200 brings it back",
      steps: [deposit(500), withdraw(200)],
      after: { balance: 9600, savings: 300, expense: 100, saved: 300 },
    },
    {
      name: "withdraw more than held takes only what is held",
      steps: [deposit(500), withdraw(800)],
      after: { balance: 9900, savings: 0, expense: 100, saved: 0 },
    },
    {
      name: "complete spends the saved 1200 in the month without touching the balance",
      steps: [deposit(1200), complete],
      after: { balance: 8700, savings: 0, expense: 1300, saved: 1200 },
    },
    {
      name: "deleting a completed goal removes its expense, keeps the deposits",
      steps: [deposit(1200), complete, remove],
      after: { balance: 8700, savings: 0, expense: 100, saved: undefined },
    },
  ])("$name", ({ steps, after }) => {
    let document = fixture();
    for (const step of steps) document = step(document) ?? document;
    expect(figures(document)).toEqual(after);
  });

  test.each([
    { name: "withdraw from an empty goal", step: withdraw(10) },
    { name: "complete twice", step: (d: ZembraDocument) => complete(complete(d)!) },
    { name: "deposit into a missing goal", step: (d: ZembraDocument) => ops.depositToGoal(d, { goalId: "goal-gone", amount: 5 }, moment) },
  ])("$name changes nothing", ({ step }) => {
    expect(step(fixture())).toBeNull();
  });
});

test("a deleted category's transactions stay and read with the expense's own look", () => {
  const document = fixture();
  document.transactions.push({ id: "tx-plain", type: "expense", amount: 20, categoryId: "cat-food", date: "2027-01-03" });
  const after = ops.deleteCategory(document, "cat-food", moment);
  expect(after.transactions.map((record) => [record.id, record.categoryId])).toEqual([
    ["tx-food", undefined],
    ["tx-plain", undefined],
  ]);
  const lookups = { categories: makeCategoryLookup(after.categories), goal: makeGoalLookup(after.goals) };
  expect(homeRowLook(after.transactions[1], lookups)).toMatchObject({
    icon: "remove_circle_outline",
    iconColor: "var(--accent-coral)",
    title: { key: "tx.typeExpense" },
  });
  expect(homeRowLook(after.transactions[0], lookups).title).toEqual({ text: "Lunch" });
  expect(computeBalance(after)).toBe(computeBalance(document));
  expect(categoryMonthTotals(after, MONTH).size).toBe(0);
});

describe("paying a planned payment", () => {
  test("records the expense today, moves a monthly one to its next date and journals once", () => {
    const before = fixture();
    const after = ops.payPlannedExpense(before, { id: "plan-rent", dueDate: "2027-01-31" }, moment)!;
    expect(after.transactions[0]).toEqual({
      id: expect.stringMatching(/^tx-/),
      type: "expense",
      amount: 700,
      categoryId: "cat-food",
      date: "2027-01-31",
      description: "Rent",
      createdAt: moment.timestamp,
    });
    expect(after.plannedExpenses![0]).toMatchObject({ id: "plan-rent", date: "2027-02-28", repeat: "monthly", repeatDay: 31 });
    expect(after.activities.map((entry) => [entry.action, entry.amount])).toEqual([["planned_paid", -700]]);
    expect(computeBalance(after)).toBe(computeBalance(before) - 700);
    expect(before.plannedExpenses![0].date).toBe("2027-01-31");
  });

  test("removes a one-off payment and drops a category that no longer exists", () => {
    const document = { ...fixture(), categories: [] };
    const after = ops.payPlannedExpense(document, { id: "plan-gift", dueDate: "2027-01-31" }, moment)!;
    expect(after.plannedExpenses!.map((plan) => plan.id)).toEqual(["plan-rent"]);
    expect(after.transactions[0]).not.toHaveProperty("categoryId");
  });

  test("a second press for the same due date records nothing", () => {
    const once = ops.payPlannedExpense(fixture(), { id: "plan-rent", dueDate: "2027-01-31" }, moment)!;
    expect(ops.payPlannedExpense(once, { id: "plan-rent", dueDate: "2027-01-31" }, moment)).toBeNull();
    const gone = ops.payPlannedExpense(fixture(), { id: "plan-gift", dueDate: "2027-01-31" }, moment)!;
    expect(ops.payPlannedExpense(gone, { id: "plan-gift", dueDate: "2027-01-31" }, moment)).toBeNull();
  });
});
