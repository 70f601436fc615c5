// @vitest-environment node
import { describe, expect, it, test } from "vitest";
import { SYNCED_LISTS, type ZembraDocument } from "./document";
import * as ops from "./operations";
import type { Moment } from "./operations";
import { undoneDocument, undoStepOf, type UndoKind } from "./undoSteps";

const CREATED = "2025-01-05T10:00:00.000Z";

function moment(): Moment {
  let counter = 0;
  return {
    timestamp: "2025-03-15T09:05:00.000Z",
    epochMs: 1742029500000,
    dateKey: "2025-03-15",
    time: "12:05",
    makeId: (prefix) => `${prefix}1742029500000-u${++counter}`,
    deviceId: "device-test",
  };
}

function fixture(): ZembraDocument {
  return {
    settings: { initialBalance: 1000, currency: "EUR", createdAt: CREATED, isCurrencyConfigured: true },
    transactions: [
      {
        id: "tx-dep",
        type: "saving",
        amount: 300,
        goalId: "goal-car",
        date: "2025-03-02",
        createdAt: CREATED,
        updatedAt: 5,
        deviceId: "d1",
      },
      {
        id: "tx-food",
        type: "expense",
        amount: 50,
        categoryId: "cat-food",
        date: "2025-03-01",
        createdAt: CREATED,
        updatedAt: 5,
        deviceId: "d1",
      },
      { id: "tx-salary", type: "income", amount: 2000, date: "2025-03-01", createdAt: CREATED, updatedAt: 5, deviceId: "d1" },
    ],
    categories: [
      {
        id: "cat-food",
        name: "Еда",
        type: "expense",
        icon: "restaurant",
        color: "#FFB4AB",
        monthlyLimit: 500,
        updatedAt: 5,
        deviceId: "d1",
      },
      { id: "cat-fun", name: "Кино", type: "expense", icon: "movie", color: "#FFB4AB", monthlyLimit: null, updatedAt: 5, deviceId: "d1" },
    ],
    goals: [
      {
        id: "goal-car",
        name: "Машина",
        targetAmount: 300,
        currentAmount: 300,
        icon: "",
        color: "",
        createdAt: CREATED,
        updatedAt: 5,
        deviceId: "d1",
      },
      {
        id: "goal-trip",
        name: "Отпуск",
        targetAmount: 800,
        currentAmount: 0,
        icon: "",
        color: "",
        createdAt: CREATED,
        updatedAt: 5,
        deviceId: "d1",
      },
    ],
    plannedExpenses: [
      {
        id: "plan-rent",
        title: "Аренда",
        amount: 700,
        date: "2025-03-10",
        repeat: "monthly",
        createdAt: CREATED,
        updatedAt: 5,
        deviceId: "d1",
      },
      { id: "plan-gift", title: "Подарок", amount: 90, date: "2025-03-20", createdAt: CREATED, updatedAt: 5, deviceId: "d1" },
    ],
    activities: [],
  };
}

const synced = (document: ZembraDocument) => Object.fromEntries(SYNCED_LISTS.map((list) => [list, document[list] ?? []]));

type Change = (document: ZembraDocument, at: Moment) => ZembraDocument | null;
const base = fixture();
const completed = ops.completeGoal(base, "goal-car", moment())!;

describe("undo of each kind of change puts every record back as it was", () => {
  test.each<[string, ZembraDocument, Change, UndoKind]>([
    [
      "add a transaction",
      base,
      (d, m) => ops.addTransaction(d, { type: "expense", amount: 12, categoryId: "cat-food", date: "2025-03-14", description: "" }, m),
      "add",
    ],
    ["edit a transaction", base, (d, m) => ops.updateTransaction(d, { ...d.transactions[1], amount: 75 }, m), "edit"],
    ["edit a deposit (the goal moves too)", base, (d, m) => ops.updateTransaction(d, { ...d.transactions[0], amount: 100 }, m), "edit"],
    ["delete a transaction", base, (d, m) => ops.deleteTransaction(d, "tx-food", m), "delete"],
    ["delete a deposit (the goal moves too)", base, (d, m) => ops.deleteTransaction(d, "tx-dep", m), "delete"],
    [
      "add a category",
      base,
      (d, m) => ops.addCategory(d, { name: "Такси", type: "expense", icon: "", color: "", monthlyLimit: null }, m),
      "add",
    ],
    ["edit a category", base, (d, m) => ops.updateCategory(d, { ...d.categories[0], monthlyLimit: 900 }, m), "edit"],
    ["delete a category in use", base, (d, m) => ops.deleteCategory(d, "cat-food", m), "delete"],
    ["add a goal", base, (d, m) => ops.addGoal(d, { name: "Дом", targetAmount: 100, icon: "", color: "" }, m), "add"],
    ["edit a goal", base, (d, m) => ops.updateGoal(d, { ...d.goals[1], name: "Море" }, m), "edit"],
    ["delete a goal", base, (d, m) => ops.deleteGoal(d, "goal-car", m), "delete"],
    ["complete a goal", base, (d, m) => ops.completeGoal(d, "goal-car", m), "add"],
    ["restore a completed goal", completed, (d, m) => ops.restoreGoal(d, "goal-car", m), "delete"],
    ["deposit into a goal", base, (d, m) => ops.depositToGoal(d, { goalId: "goal-trip", amount: 40 }, m), "add"],
    ["withdraw from a goal", base, (d, m) => ops.withdrawFromGoal(d, { goalId: "goal-car", amount: 40 }, m), "add"],
    ["add a planned payment", base, (d, m) => ops.addPlannedExpense(d, { title: "Связь", amount: 30, date: "2025-04-01" }, m), "add"],
    ["edit a planned payment", base, (d, m) => ops.updatePlannedExpense(d, { id: "plan-gift", changes: { amount: 95 } }, m), "edit"],
    ["delete a planned payment", base, (d, m) => ops.deletePlannedExpense(d, "plan-gift", m), "delete"],
    ["pay a repeating planned payment", base, (d, m) => ops.payPlannedExpense(d, { id: "plan-rent", dueDate: "2025-03-10" }, m), "add"],
  ])("%s", (_name, start, change, kind) => {
    const after = change(start, moment())!;
    expect(after).not.toBeNull();
    const step = undoStepOf(start, after)!;
    expect(step.kind).toBe(kind);
    const undone = undoneDocument(after, step)!;
    expect(synced(undone)).toEqual(synced(start));
    // Records the change did not touch keep their identity: the next save and sync see only the undone ones.
    start.transactions.forEach((record, index) => {
      if (after.transactions.includes(record)) expect(undone.transactions[index]).toBe(record);
    });
  });
});

describe("undo against later changes", () => {
  it("is refused when a touched record changed since, here or by a sync", () => {
    const after = ops.updateCategory(base, { ...base.categories[0], monthlyLimit: 900 }, moment());
    const step = undoStepOf(base, after)!;
    const synced = {
      ...after,
      categories: after.categories.map((record) =>
        record.id === "cat-food" ? { ...record, name: "Продукты", updatedAt: 9, deviceId: "d2" } : record,
      ),
    };
    expect(undoneDocument(synced, step)).toBeNull();
    const readded = { ...ops.deleteTransaction(base, "tx-food", moment()) };
    const deletion = undoStepOf(base, readded)!;
    expect(undoneDocument({ ...readded, transactions: [base.transactions[1], ...readded.transactions] }, deletion)).toBeNull();
  });

  it("keeps changes to other records made since, and takes a restored record out of the pending deletions", () => {
    const deleted = {
      ...ops.deleteTransaction(base, "tx-food", moment()),
      pendingDeletions: { transactions: [{ id: "tx-food", updatedAt: 7, deviceId: "d1" }] },
    };
    const step = undoStepOf(base, deleted)!;
    const later = ops.addTransaction(deleted, { type: "income", amount: 5, date: "2025-03-15", description: "" }, moment());
    const undone = undoneDocument(later, step)!;
    expect(undone.transactions.map((record) => record.id)).toEqual([later.transactions[0].id, "tx-dep", "tx-food", "tx-salary"]);
    expect(undone.pendingDeletions?.transactions).toEqual([]);
  });

  it("has nothing to undo for a change of settings alone", () => {
    expect(undoStepOf(base, ops.setAccountCurrency(base, "USD"))).toBeNull();
  });
});
