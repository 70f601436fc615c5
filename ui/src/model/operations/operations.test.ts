// @vitest-environment node
import { describe, expect, it, test } from "vitest";
import type { Activity, Goal, Transaction, ZembraDocument } from "../document";
import { serializeDocument } from "../document";
import { computeBalance } from "../figures/figures";
import * as ops from "./index";
import type { Moment } from "./index";

const CREATED = "2025-01-05T10:00:00.000Z";
const NOW = new Date("2025-03-15T09:05:00.000Z");

function fixedMoment(): Moment {
  let counter = 0;
  return {
    timestamp: NOW.toISOString(),
    epochMs: NOW.getTime(),
    dateKey: "2025-03-15",
    time: "12:05",
    makeId: (prefix) => `${prefix}${NOW.getTime()}-id${++counter}`,
    deviceId: "device-test",
  };
}

function fixture(): ZembraDocument {
  return {
    settings: { initialBalance: 1000, currency: "RUB", createdAt: CREATED, isCurrencyConfigured: true, pinCode: "1234" },
    transactions: [
      { id: "tx-dep", type: "saving", amount: 300, goalId: "goal-car", date: "2025-03-02", description: "", createdAt: CREATED },
      { id: "tx-wd", type: "saving_withdrawal", amount: 100, goalId: "goal-car", date: "2025-03-03", description: "", createdAt: CREATED },
      { id: "tx-food", type: "expense", amount: 50, categoryId: "cat-food", date: "2025-03-01", description: "", createdAt: CREATED },
      { id: "tx-salary", type: "income", amount: 2000, categoryId: "cat-salary", date: "2025-03-01", description: "", createdAt: CREATED },
      { id: "tx-done", type: "expense", amount: 800, goalId: "goal-done", date: "2025-02-01", description: "Дом", createdAt: CREATED },
      { id: "tx-home-dep", type: "saving", amount: 800, goalId: "goal-done", date: "2025-01-20", description: "", createdAt: CREATED },
    ],
    categories: [
      { id: "cat-food", name: "Еда", type: "expense", icon: "restaurant", color: "#FFB4AB", monthlyLimit: 500, updatedAt: 1 },
      { id: "cat-salary", name: "Зарплата", type: "income", icon: "", color: "", monthlyLimit: null, updatedAt: 1 },
    ],
    goals: [
      {
        id: "goal-car",
        name: "Машина",
        targetAmount: 5000,
        currentAmount: 200,
        icon: "directions_car",
        color: "#79D6B3",
        createdAt: CREATED,
      },
      { id: "goal-trip", name: "Отпуск", targetAmount: 800, currentAmount: 0, icon: "", color: "", createdAt: CREATED },
      {
        id: "goal-done",
        name: "Дом",
        targetAmount: 800,
        currentAmount: 800,
        icon: "home",
        color: "var(--accent-cyan)",
        createdAt: CREATED,
        completedAt: "2025-02-01T08:00:00.000Z",
      },
    ],
    plannedExpenses: [
      { id: "plan-rent", title: "Аренда", amount: 700, date: "2025-03-10", categoryId: "cat-food", createdAt: CREATED },
      { id: "plan-gift", title: "Подарок", amount: 90, date: "2025-03-20", createdAt: CREATED },
    ],
    activities: [
      {
        id: "act-old",
        action: "goal_create",
        title: "Создана цель",
        description: "«Машина»",
        entityType: "goal",
        timestamp: CREATED,
        date: "2025-01-05",
        time: "13:00",
      },
    ],
  };
}

type Outcome = ReturnType<typeof ops.addTransaction> | null;

interface Row {
  name: string;
  run: (document: ZembraDocument, moment: Moment) => Outcome;
  /** The new journal entry without the fields every entry shares. */
  journal: Omit<Activity, "id" | "timestamp" | "date" | "time">;
  balanceChange?: number;
  goals?: Record<string, number>;
  check?: (after: ZembraDocument, before: ZembraDocument) => void;
}

const goalAmounts = (document: ZembraDocument) => Object.fromEntries(document.goals.map((goal) => [goal.id, goal.currentAmount]));

const rows: Row[] = [
  {
    name: "addTransaction: expense with a category and a description",
    run: (d, m) =>
      ops.addTransaction(d, { type: "expense", amount: 45.5, categoryId: "cat-food", date: "2025-03-14", description: "обед" }, m),
    journal: {
      action: "transaction_create",
      title: "Расход",
      description: "Еда \u2022 обед",
      entityType: "transaction",
      entityId: "tx-1742029500000-id1",
      amount: -45.5,
      icon: "restaurant",
      iconColor: "#FFB4AB",
    },
    balanceChange: -45.5,
    check: (after) =>
      expect(after.transactions[0]).toStrictEqual({
        id: "tx-1742029500000-id1",
        type: "expense",
        amount: 45.5,
        categoryId: "cat-food",
        date: "2025-03-14",
        description: "обед",
        createdAt: NOW.toISOString(),
      }),
  },
  {
    name: "addTransaction: income whose category has no icon or colour",
    run: (d, m) => ops.addTransaction(d, { type: "income", amount: 10, categoryId: "cat-salary", date: "2025-03-14", description: "" }, m),
    journal: {
      action: "transaction_create",
      title: "Доход",
      description: "Зарплата",
      entityType: "transaction",
      entityId: "tx-1742029500000-id1",
      amount: 10,
      icon: "payments",
      iconColor: "var(--accent-green)",
    },
    balanceChange: 10,
  },
  {
    name: "addTransaction: income without a category or description",
    run: (d, m) => ops.addTransaction(d, { type: "income", amount: 10, date: "2025-03-14", description: "" }, m),
    journal: {
      action: "transaction_create",
      title: "Доход",
      description: "Доход",
      entityType: "transaction",
      entityId: "tx-1742029500000-id1",
      amount: 10,
      icon: "payments",
      iconColor: "var(--accent-green)",
    },
    balanceChange: 10,
  },
  {
    name: "addTransaction: expense naming a missing category",
    run: (d, m) =>
      ops.addTransaction(d, { type: "expense", amount: 3, categoryId: "cat-gone", date: "2025-03-14", description: "кофе" }, m),
    journal: {
      action: "transaction_create",
      title: "Расход",
      description: "кофе",
      entityType: "transaction",
      entityId: "tx-1742029500000-id1",
      amount: -3,
      icon: "shopping_bag",
      iconColor: "var(--accent-coral)",
    },
    balanceChange: -3,
  },
  {
    name: "addTransaction: deposit into a goal",
    run: (d, m) => ops.addTransaction(d, { type: "saving", amount: 100, goalId: "goal-car", date: "2025-03-14", description: "" }, m),
    journal: {
      action: "goal_deposit",
      title: "Пополнение цели",
      description: "Цель «Машина»",
      entityType: "goal",
      entityId: "goal-car",
      amount: -100,
      icon: "directions_car",
      iconColor: "#79D6B3",
    },
    balanceChange: -100,
    goals: { "goal-car": 300 },
  },
  {
    name: "addTransaction: withdrawal larger than the goal holds stops at 0",
    run: (d, m) =>
      ops.addTransaction(d, { type: "saving_withdrawal", amount: 250, goalId: "goal-car", date: "2025-03-14", description: "" }, m),
    journal: {
      action: "goal_withdraw",
      title: "Вывод из цели",
      description: "Цель «Машина»",
      entityType: "goal",
      entityId: "goal-car",
      amount: 250,
      icon: "directions_car",
      iconColor: "#79D6B3",
    },
    balanceChange: 250,
    goals: { "goal-car": 0 },
  },
  {
    name: "addTransaction: deposit into a missing goal falls back to its description",
    run: (d, m) => ops.addTransaction(d, { type: "saving", amount: 5, goalId: "goal-gone", date: "2025-03-14", description: "копилка" }, m),
    journal: {
      action: "goal_deposit",
      title: "Пополнение цели",
      description: "копилка",
      entityType: "goal",
      entityId: "goal-gone",
      amount: -5,
      icon: "savings",
      iconColor: "var(--accent-cyan)",
    },
    balanceChange: -5,
  },
  {
    name: "addTransaction: withdrawal from a missing goal without a description",
    run: (d, m) =>
      ops.addTransaction(d, { type: "saving_withdrawal", amount: 5, goalId: "goal-gone", date: "2025-03-14", description: "" }, m),
    journal: {
      action: "goal_withdraw",
      title: "Вывод из цели",
      description: "Вывод из цели",
      entityType: "goal",
      entityId: "goal-gone",
      amount: 5,
      icon: "savings",
      iconColor: "var(--accent-cyan)",
    },
    balanceChange: 5,
  },
  {
    name: "updateTransaction: a deposit from 300 to 350 adds 50 to its goal",
    run: (d, m) => ops.updateTransaction(d, { ...d.transactions[0], amount: 350, createdAt: undefined }, m),
    journal: {
      action: "transaction_update",
      title: "Изменение операции",
      description: "Цель: Машина",
      entityType: "transaction",
      entityId: "tx-dep",
      amount: -350,
      icon: "edit",
      iconColor: "var(--accent-primary)",
    },
    balanceChange: -50,
    goals: { "goal-car": 250 },
    check: (after) => {
      expect(after.transactions[0].createdAt).toBe(CREATED);
      expect(after.transactions.map((t) => t.id)).toEqual(fixture().transactions.map((t) => t.id));
    },
  },
  {
    name: "updateTransaction: a withdrawal from 100 to 50 gives 50 back to its goal",
    run: (d, m) => ops.updateTransaction(d, { ...d.transactions[1], amount: 50 }, m),
    journal: {
      action: "transaction_update",
      title: "Изменение операции",
      description: "Цель: Машина",
      entityType: "transaction",
      entityId: "tx-wd",
      amount: -50,
      icon: "edit",
      iconColor: "var(--accent-primary)",
    },
    balanceChange: -50,
    goals: { "goal-car": 250 },
  },
  {
    name: "updateTransaction: an income names its category",
    run: (d, m) => ops.updateTransaction(d, { ...d.transactions[3], amount: 2500 }, m),
    journal: {
      action: "transaction_update",
      title: "Изменение операции",
      description: "Доход: Зарплата",
      entityType: "transaction",
      entityId: "tx-salary",
      amount: 2500,
      icon: "edit",
      iconColor: "var(--accent-primary)",
    },
    balanceChange: 500,
  },
  {
    name: "updateTransaction: turning a deposit into an expense moves the old goal by the amount change only",
    run: (d, m) =>
      ops.updateTransaction(
        d,
        { id: "tx-dep", type: "expense", amount: 300, categoryId: "cat-food", date: "2025-03-02", description: "" },
        m,
      ),
    journal: {
      action: "transaction_update",
      title: "Изменение операции",
      description: "Расход: Еда",
      entityType: "transaction",
      entityId: "tx-dep",
      amount: -300,
      icon: "edit",
      iconColor: "var(--accent-primary)",
    },
    balanceChange: 0,
    goals: { "goal-car": 200 },
  },
  {
    name: "updateTransaction: an unknown id changes no record and still writes the entry",
    run: (d, m) => ops.updateTransaction(d, { id: "tx-gone", type: "expense", amount: 9, date: "2025-03-02", description: "" }, m),
    journal: {
      action: "transaction_update",
      title: "Изменение операции",
      description: "Расход: Операция",
      entityType: "transaction",
      entityId: "tx-gone",
      amount: -9,
      icon: "edit",
      iconColor: "var(--accent-primary)",
    },
    balanceChange: 0,
    check: (after, before) => expect(after.transactions).toBe(before.transactions),
  },
  {
    name: "deleteTransaction: a deposit leaves its goal, never below 0",
    run: (d, m) => ops.deleteTransaction(d, "tx-dep", m),
    journal: {
      action: "transaction_delete",
      title: "Удаление операции",
      description: "Цель: Машина",
      entityType: "transaction",
      entityId: "tx-dep",
      amount: -300,
      icon: "delete",
      iconColor: "var(--accent-coral)",
    },
    balanceChange: 300,
    goals: { "goal-car": 0 },
  },
  {
    name: "deleteTransaction: a withdrawal goes back into its goal",
    run: (d, m) => ops.deleteTransaction(d, "tx-wd", m),
    journal: {
      action: "transaction_delete",
      title: "Удаление операции",
      description: "Цель: Машина",
      entityType: "transaction",
      entityId: "tx-wd",
      amount: -100,
      icon: "delete",
      iconColor: "var(--accent-coral)",
    },
    balanceChange: -100,
    goals: { "goal-car": 300 },
  },
  {
    name: "deleteTransaction: an unknown id writes an entry without an amount",
    run: (d, m) => ops.deleteTransaction(d, "tx-gone", m),
    journal: {
      action: "transaction_delete",
      title: "Удаление операции",
      description: "Цель: Операция",
      entityType: "transaction",
      entityId: "tx-gone",
      icon: "delete",
      iconColor: "var(--accent-coral)",
    },
    balanceChange: 0,
  },
  {
    name: "addCategory: appended with updatedAt now",
    run: (d, m) => ops.addCategory(d, { name: "Кино", type: "expense", icon: "movie", color: "#C48BFA", monthlyLimit: null }, m),
    journal: {
      action: "category_create",
      title: "Создана категория",
      description: "«Кино» (Расход)",
      entityType: "category",
      entityId: "cat-1742029500000-id1",
      icon: "movie",
      iconColor: "#C48BFA",
    },
    check: (after) =>
      expect(after.categories.at(-1)).toStrictEqual({
        id: "cat-1742029500000-id1",
        name: "Кино",
        type: "expense",
        icon: "movie",
        color: "#C48BFA",
        monthlyLimit: null,
        updatedAt: NOW.getTime(),
      }),
  },
  {
    name: "addCategory: an income category without icon or colour",
    run: (d, m) => ops.addCategory(d, { name: "Бонус", type: "income", icon: "", color: "", monthlyLimit: null }, m),
    journal: {
      action: "category_create",
      title: "Создана категория",
      description: "«Бонус» (Доход)",
      entityType: "category",
      entityId: "cat-1742029500000-id1",
      icon: "category",
      iconColor: "var(--accent-coral)",
    },
  },
  {
    name: "updateCategory: replaced in place with a new updatedAt",
    run: (d, m) => ops.updateCategory(d, { ...d.categories[0], name: "Продукты", updatedAt: 5 }, m),
    journal: {
      action: "category_update",
      title: "Изменена категория",
      description: "«Продукты» (Расход)",
      entityType: "category",
      entityId: "cat-food",
      icon: "restaurant",
      iconColor: "#FFB4AB",
    },
    check: (after) => expect(after.categories[0]).toMatchObject({ id: "cat-food", name: "Продукты", updatedAt: NOW.getTime() }),
  },
  {
    name: "deleteCategory: its transactions lose categoryId, planned payments keep theirs",
    run: (d, m) => ops.deleteCategory(d, "cat-food", m),
    journal: {
      action: "category_delete",
      title: "Удалена категория",
      description: "«Еда»",
      entityType: "category",
      entityId: "cat-food",
      icon: "delete",
      iconColor: "var(--accent-coral)",
    },
    balanceChange: 0,
    check: (after) => {
      expect(after.categories.map((c) => c.id)).toEqual(["cat-salary"]);
      const food = after.transactions.find((t) => t.id === "tx-food")!;
      expect("categoryId" in food).toBe(false);
      expect(serializeDocument(after)).not.toContain('"categoryId": "cat-food"\n');
      expect(after.plannedExpenses?.[0].categoryId).toBe("cat-food");
    },
  },
  {
    name: "deleteCategory: a missing category is named «Категория»",
    run: (d, m) => ops.deleteCategory(d, "cat-gone", m),
    journal: {
      action: "category_delete",
      title: "Удалена категория",
      description: "«Категория»",
      entityType: "category",
      entityId: "cat-gone",
      icon: "delete",
      iconColor: "var(--accent-coral)",
    },
    check: (after, before) => expect(after.transactions).toBe(before.transactions),
  },
  {
    name: "addGoal: appended with nothing saved",
    run: (d, m) => ops.addGoal(d, { name: "Ноутбук", targetAmount: 900, icon: "laptop", color: "var(--accent-cyan)" }, m),
    journal: {
      action: "goal_create",
      title: "Создана цель",
      description: "«Ноутбук»",
      entityType: "goal",
      entityId: "goal-1742029500000-id1",
      icon: "laptop",
      iconColor: "var(--accent-cyan)",
    },
    check: (after) =>
      expect(after.goals.at(-1)).toStrictEqual({
        id: "goal-1742029500000-id1",
        name: "Ноутбук",
        targetAmount: 900,
        icon: "laptop",
        color: "var(--accent-cyan)",
        currentAmount: 0,
        createdAt: NOW.toISOString(),
      }),
  },
  {
    name: "updateGoal: replaced unchanged",
    run: (d, m) => ops.updateGoal(d, { ...d.goals[1], name: "Море" }, m),
    journal: {
      action: "goal_update",
      title: "Изменена цель",
      description: "«Море»",
      entityType: "goal",
      entityId: "goal-trip",
      icon: "savings",
      iconColor: "var(--accent-cyan)",
    },
    check: (after) => expect(after.goals[1].name).toBe("Море"),
  },
  {
    name: "deleteGoal: removes its completion record and keeps its deposits",
    run: (d, m) => ops.deleteGoal(d, "goal-done", m),
    journal: {
      action: "goal_delete",
      title: "Удалена цель",
      description: "«Дом»",
      entityType: "goal",
      entityId: "goal-done",
      icon: "delete",
      iconColor: "var(--accent-coral)",
    },
    balanceChange: 0,
    check: (after) => {
      expect(after.goals.map((g) => g.id)).toEqual(["goal-car", "goal-trip"]);
      expect(after.transactions.map((t) => t.id)).not.toContain("tx-done");
      expect(after.transactions.map((t) => t.id)).toContain("tx-home-dep");
    },
  },
  {
    name: "deleteGoal: a missing goal is named «Цель»",
    run: (d, m) => ops.deleteGoal(d, "goal-gone", m),
    journal: {
      action: "goal_delete",
      title: "Удалена цель",
      description: "«Цель»",
      entityType: "goal",
      entityId: "goal-gone",
      icon: "delete",
      iconColor: "var(--accent-coral)",
    },
  },
  {
    name: "completeGoal: records the saved amount as an expense without touching the balance",
    run: (d, m) => ops.completeGoal(d, "goal-car", m),
    journal: {
      action: "goal_complete",
      title: "Цель выполнена",
      description: "«Машина»",
      entityType: "goal",
      entityId: "goal-car",
      amount: -200,
      icon: "task_alt",
      iconColor: "var(--accent-green)",
    },
    balanceChange: 0,
    goals: { "goal-car": 200 },
    check: (after) => {
      expect(after.transactions[0]).toStrictEqual({
        id: "tx-goal-complete-1742029500000-id1",
        type: "expense",
        amount: 200,
        goalId: "goal-car",
        date: "2025-03-15",
        description: "Машина",
        createdAt: NOW.toISOString(),
      });
      expect(after.goals[0].completedAt).toBe(NOW.toISOString());
    },
  },
  {
    name: "completeGoal: with nothing saved the target amount is spent",
    run: (d, m) => ops.completeGoal(d, "goal-trip", m),
    journal: {
      action: "goal_complete",
      title: "Цель выполнена",
      description: "«Отпуск»",
      entityType: "goal",
      entityId: "goal-trip",
      amount: -800,
      icon: "task_alt",
      iconColor: "var(--accent-green)",
    },
    check: (after) => expect(after.transactions[0]).toMatchObject({ type: "expense", amount: 800, goalId: "goal-trip" }),
  },
  {
    name: "restoreGoal: clears completedAt and removes the completion record",
    run: (d, m) => ops.restoreGoal(d, "goal-done", m),
    journal: {
      action: "goal_restore",
      title: "Цель возвращена",
      description: "«Дом» возвращена в текущие",
      entityType: "goal",
      entityId: "goal-done",
      icon: "replay",
      iconColor: "var(--accent-cyan)",
    },
    balanceChange: 0,
    check: (after) => {
      expect(after.goals[2].completedAt).toBeNull();
      expect(after.transactions.map((t) => t.id)).not.toContain("tx-done");
    },
  },
  {
    name: "restoreGoal: a missing goal still writes",
    run: (d, m) => ops.restoreGoal(d, "goal-gone", m),
    journal: {
      action: "goal_restore",
      title: "Цель возвращена",
      description: "«Цель» возвращена в текущие",
      entityType: "goal",
      entityId: "goal-gone",
      icon: "replay",
      iconColor: "var(--accent-cyan)",
    },
  },
  {
    name: "depositToGoal: the goal's name is the default description",
    run: (d, m) => ops.depositToGoal(d, { goalId: "goal-trip", amount: 120 }, m),
    journal: {
      action: "goal_deposit",
      title: "Пополнение цели",
      description: "Цель «Отпуск»",
      entityType: "goal",
      entityId: "goal-trip",
      amount: -120,
      icon: "savings",
      iconColor: "var(--accent-cyan)",
    },
    balanceChange: -120,
    goals: { "goal-trip": 120 },
    check: (after) =>
      expect(after.transactions[0]).toStrictEqual({
        id: "tx-1742029500000-id1",
        type: "saving",
        amount: 120,
        goalId: "goal-trip",
        date: "2025-03-15",
        description: "Отпуск",
        createdAt: NOW.toISOString(),
      }),
  },
  {
    name: "withdrawFromGoal: takes only what the goal holds",
    run: (d, m) => ops.withdrawFromGoal(d, { goalId: "goal-car", amount: 1000, description: "ремонт" }, m),
    journal: {
      action: "goal_withdraw",
      title: "Вывод из цели",
      description: "Цель «Машина»",
      entityType: "goal",
      entityId: "goal-car",
      amount: 200,
      icon: "directions_car",
      iconColor: "#79D6B3",
    },
    balanceChange: 200,
    goals: { "goal-car": 0 },
    check: (after) => expect(after.transactions[0]).toMatchObject({ type: "saving_withdrawal", amount: 200, description: "ремонт" }),
  },
  {
    name: "addPlannedExpense: named by its category",
    run: (d, m) => ops.addPlannedExpense(d, { title: "Связь", amount: 30, date: "2025-04-01", categoryId: "cat-food" }, m),
    journal: {
      action: "planned_create",
      title: "Планирование",
      description: "Еда",
      entityType: "planning",
      entityId: "plan-1742029500000-id1",
      amount: -30,
      icon: "restaurant",
      iconColor: "#FFB4AB",
    },
    balanceChange: 0,
    check: (after) =>
      expect(after.plannedExpenses?.at(-1)).toStrictEqual({
        id: "plan-1742029500000-id1",
        title: "Связь",
        amount: 30,
        date: "2025-04-01",
        categoryId: "cat-food",
        createdAt: NOW.toISOString(),
      }),
  },
  {
    name: "addPlannedExpense: without a category, named by its title",
    run: (d, m) => ops.addPlannedExpense(d, { title: "Связь", amount: 30, date: "2025-04-01" }, m),
    journal: {
      action: "planned_create",
      title: "Планирование",
      description: "Связь",
      entityType: "planning",
      entityId: "plan-1742029500000-id1",
      amount: -30,
      icon: "event_repeat",
      iconColor: "var(--accent-coral)",
    },
  },
  {
    name: "updatePlannedExpense: changes laid over the record in place",
    run: (d, m) => ops.updatePlannedExpense(d, { id: "plan-gift", changes: { amount: 95, id: "plan-other" } as never }, m),
    journal: {
      action: "planned_update",
      title: "Изменение операции",
      description: "Планирование: Подарок",
      entityType: "planning",
      entityId: "plan-gift",
      amount: -95,
      icon: "edit",
      iconColor: "var(--accent-primary)",
    },
    check: (after) => expect(after.plannedExpenses?.[1]).toMatchObject({ id: "plan-gift", amount: 95, title: "Подарок" }),
  },
  {
    name: "updatePlannedExpense: an unknown id writes an entry without an amount",
    run: (d, m) => ops.updatePlannedExpense(d, { id: "plan-gone", changes: { amount: 1 } }, m),
    journal: {
      action: "planned_update",
      title: "Изменение операции",
      description: "Планирование: Планирование",
      entityType: "planning",
      entityId: "plan-gone",
      icon: "edit",
      iconColor: "var(--accent-primary)",
    },
  },
  {
    name: "deletePlannedExpense: removed, described by its category",
    run: (d, m) => ops.deletePlannedExpense(d, "plan-rent", m),
    journal: {
      action: "planned_delete",
      title: "Удалена операция",
      description: "Планирование: Еда",
      entityType: "planning",
      entityId: "plan-rent",
      amount: -700,
      icon: "delete",
      iconColor: "var(--accent-coral)",
    },
    check: (after) => expect(after.plannedExpenses?.map((p) => p.id)).toEqual(["plan-gift"]),
  },
];

describe("data operations", () => {
  test.each(rows)("$name", ({ run, journal, balanceChange, goals, check }) => {
    const before = fixture();
    const untouched = fixture();
    const after = run(before, fixedMoment());
    expect(after).not.toBeNull();
    const next = after!;

    expect(next.activities).toHaveLength(before.activities.length + 1);
    expect(next.activities[0]).toStrictEqual({
      id: expect.stringMatching(/^act-1742029500000-id\d$/),
      ...journal,
      timestamp: "2025-03-15T09:05:00.000Z",
      date: "2025-03-15",
      time: "12:05",
    });
    expect(next.activities.slice(1)).toEqual(before.activities);
    if (balanceChange !== undefined) expect(computeBalance(next) - computeBalance(before)).toBeCloseTo(balanceChange, 9);
    if (goals) expect(goalAmounts(next)).toMatchObject(goals);
    check?.(next, before);
    // The input document is never changed in place.
    expect(before).toEqual(untouched);
  });

  it("keeps the identity of records it does not change, so their saved text is reused", () => {
    const before = fixture();
    const after = ops.addTransaction(before, { type: "expense", amount: 1, date: "2025-03-14", description: "" }, fixedMoment());
    expect(after.transactions.slice(1).every((record, index) => record === before.transactions[index])).toBe(true);
    expect(after.categories).toBe(before.categories);
    expect(after.activities[1]).toBe(before.activities[0]);
  });

  it("leaves optional fields the caller set to undefined out of the new record", () => {
    const after = ops.addTransaction(
      fixture(),
      { type: "saving", amount: 5, goalId: "goal-car", categoryId: undefined, date: "2025-03-14", description: "" },
      fixedMoment(),
    );
    expect("categoryId" in after.transactions[0]).toBe(false);
  });

  it("adds plannedExpenses to a document that had none", () => {
    const { plannedExpenses: _none, ...withoutPlanned } = fixture();
    const after = ops.addPlannedExpense(withoutPlanned, { title: "Связь", amount: 30, date: "2025-04-01" }, fixedMoment());
    expect(after.plannedExpenses).toHaveLength(1);
    const untouched = ops.deletePlannedExpense(withoutPlanned, "plan-x", fixedMoment());
    expect("plannedExpenses" in untouched).toBe(false);
  });
});

describe("operations that do nothing", () => {
  test.each([
    ["completeGoal of a completed goal", (d: ZembraDocument, m: Moment) => ops.completeGoal(d, "goal-done", m)],
    ["completeGoal of a missing goal", (d: ZembraDocument, m: Moment) => ops.completeGoal(d, "goal-gone", m)],
    ["depositToGoal into a missing goal", (d: ZembraDocument, m: Moment) => ops.depositToGoal(d, { goalId: "goal-gone", amount: 5 }, m)],
    [
      "withdrawFromGoal from a missing goal",
      (d: ZembraDocument, m: Moment) => ops.withdrawFromGoal(d, { goalId: "goal-gone", amount: 5 }, m),
    ],
    [
      "withdrawFromGoal from an empty goal",
      (d: ZembraDocument, m: Moment) => ops.withdrawFromGoal(d, { goalId: "goal-trip", amount: 5 }, m),
    ],
    ["depositToGoal into a completed goal", (d: ZembraDocument, m: Moment) => ops.depositToGoal(d, { goalId: "goal-done", amount: 10 }, m)],
    [
      "withdrawFromGoal from a completed goal",
      (d: ZembraDocument, m: Moment) => ops.withdrawFromGoal(d, { goalId: "goal-done", amount: 10 }, m),
    ],
  ])("%s", (_name, run) => {
    expect(run(fixture(), fixedMoment())).toBeNull();
  });
});

describe("deposit, then completion", () => {
  it("takes the money from the balance once", () => {
    const start = fixture();
    const deposited = ops.depositToGoal(start, { goalId: "goal-trip", amount: 100 }, fixedMoment())!;
    const completed = ops.completeGoal(deposited, "goal-trip", fixedMoment())!;
    expect(computeBalance(deposited)).toBe(computeBalance(start) - 100);
    expect(computeBalance(completed)).toBe(computeBalance(deposited));
    const completion = completed.transactions[0] as Transaction;
    expect(completion).toMatchObject({ type: "expense", amount: 100, goalId: "goal-trip" });
    expect((completed.goals[1] as Goal).currentAmount).toBe(100);
  });
});

describe("profile reset", () => {
  it("keeps the settings but the balance, empties every list and leaves one journal entry", () => {
    const after = ops.clearProfileData(fixture(), fixedMoment());
    expect(after).toStrictEqual({
      settings: { initialBalance: 0, currency: "RUB", createdAt: CREATED, isCurrencyConfigured: true, pinCode: "1234" },
      transactions: [],
      categories: [],
      goals: [],
      plannedExpenses: [],
      activities: [
        {
          id: "act-1742029500000-id1",
          action: "profile_clear",
          title: "Очистка данных",
          description: "Все операции, категории и цели были сброшены",
          entityType: "profile",
          icon: "delete_sweep",
          iconColor: "var(--accent-coral)",
          timestamp: NOW.toISOString(),
          date: "2025-03-15",
          time: "12:05",
        },
      ],
    });
  });

  it("gives a document without createdAt the time of the reset", () => {
    const document = fixture();
    delete document.settings.createdAt;
    expect(ops.clearProfileData(document, fixedMoment()).settings.createdAt).toBe(NOW.toISOString());
  });
});

describe("settings without a journal entry", () => {
  it("sets the currency and the configured mark", () => {
    const after = ops.setAccountCurrency(fixture(), "USD");
    expect(after.settings).toMatchObject({ currency: "USD", isCurrencyConfigured: true });
    expect(after.activities).toHaveLength(1);
  });

  test.each([
    [" 4321 ", "4321"],
    ["123", null],
    ["", null],
    [null, null],
    ["12345", null],
  ])("PIN %j is stored as %j", (pin, stored) => {
    expect(ops.setPinCode(fixture(), pin).settings.pinCode).toBe(stored);
  });
});
