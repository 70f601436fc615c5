// @vitest-environment node
import { describe, expect, it, test } from "vitest";
import type { Transaction, ZembraDocument } from "../document";
import { computeBalance, computeMonthTotals, computeTotalSavings, createFiguresMemo } from "./figures";

function documentWith(transactions: Partial<Transaction>[], initialBalance?: number): ZembraDocument {
  return {
    settings: { initialBalance: initialBalance as number, currency: "RUB" },
    transactions: transactions.map(
      (fields, index) => ({ id: `tx-${index}`, date: "2025-03-01", amount: 0, type: "income", ...fields }) as Transaction,
    ),
    categories: [],
    goals: [],
    activities: [],
  };
}

describe("balance", () => {
  test.each<[string, Partial<Transaction>[], number]>([
    ["income adds", [{ type: "income", amount: 100 }], 100],
    ["expense subtracts", [{ type: "expense", amount: 40 }], -40],
    ["a deposit leaves the balance", [{ type: "saving", amount: 30, goalId: "g" }], -30],
    ["a withdrawal comes back", [{ type: "saving_withdrawal", amount: 20, goalId: "g" }], 20],
    ["a completion record moves nothing", [{ type: "expense", amount: 500, goalId: "g" }], 0],
    ["the older withdrawal form moves nothing", [{ type: "income", amount: 70, goalId: "g" }], 0],
    ["an unknown type moves nothing", [{ type: "transfer" as never, amount: 70 }], 0],
    [
      "amounts stored as text still count as numbers",
      [
        { type: "income", amount: "12.5" as never },
        { type: "expense", amount: "2" as never },
      ],
      10.5,
    ],
  ])("%s", (_name, transactions, expected) => {
    expect(computeBalance(documentWith(transactions))).toBe(expected);
  });

  it("starts from the initial balance, 0 when missing", () => {
    expect(computeBalance(documentWith([{ type: "income", amount: 5 }], 1000))).toBe(1005);
    expect(computeBalance(documentWith([]))).toBe(0);
  });
});

describe("month totals", () => {
  const document = documentWith([
    { type: "income", amount: 100, date: "2025-03-31" },
    { type: "income", amount: 7, goalId: "g", date: "2025-03-05" },
    { type: "expense", amount: 40, date: "2025-03-01" },
    { type: "expense", amount: 500, goalId: "g", date: "2025-03-20" },
    { type: "saving", amount: 30, goalId: "g", date: "2025-03-02" },
    { type: "income", amount: 1000, date: "2025-04-01" },
    { type: "expense", amount: 1, date: "2024-03-01" },
  ]);

  it("counts income without a goal and every expense of the month, completions included", () => {
    expect(computeMonthTotals(document, "2025-03")).toEqual({ monthIncome: 100, monthExpense: 540 });
    expect(computeMonthTotals(document, "2025-04")).toEqual({ monthIncome: 1000, monthExpense: 0 });
    expect(computeMonthTotals(document, "2025-05")).toEqual({ monthIncome: 0, monthExpense: 0 });
  });
});

describe("savings total", () => {
  it("sums active goals only, reading amounts numerically", () => {
    const document = documentWith([]);
    document.goals = [
      { id: "a", name: "a", targetAmount: 1, currentAmount: 100, icon: "", color: "", createdAt: "" },
      { id: "b", name: "b", targetAmount: 1, currentAmount: "50" as never, icon: "", color: "", createdAt: "", completedAt: null },
      { id: "c", name: "c", targetAmount: 1, currentAmount: "x" as never, icon: "", color: "", createdAt: "", completedAt: "" },
      {
        id: "d",
        name: "d",
        targetAmount: 1,
        currentAmount: 900,
        icon: "",
        color: "",
        createdAt: "",
        completedAt: "2025-01-01T00:00:00.000Z",
      },
    ];
    expect(computeTotalSavings(document)).toBe(150);
  });
});

describe("figures memo", () => {
  it("recomputes only for a new document or month", () => {
    const memo = createFiguresMemo();
    const first = documentWith([{ type: "income", amount: 10, date: "2025-03-02" }]);
    const a = memo(first, "2025-03");
    expect(memo(first, "2025-03")).toBe(a);
    const otherMonth = memo(first, "2025-04");
    expect(otherMonth).not.toBe(a);
    expect(otherMonth).toEqual({ balance: 10, totalSavings: 0, monthIncome: 0, monthExpense: 0 });
    const second = {
      ...first,
      transactions: [...first.transactions, { id: "n", type: "expense", amount: 4, date: "2025-04-09" } as Transaction],
    };
    expect(memo(second, "2025-04")).toEqual({ balance: 6, totalSavings: 0, monthIncome: 0, monthExpense: 4 });
  });
});

describe("figures memo across document versions", () => {
  const base = documentWith(
    [
      { type: "income", amount: 1000, date: "2025-03-05" },
      { type: "expense", amount: 250.5, date: "2025-03-04" },
      { type: "saving", amount: 100, goalId: "g", date: "2025-02-20" },
      { type: "expense", amount: 40, date: "2025-03-01" },
    ],
    5,
  );
  const at = (index: number) => base.transactions[index];
  const versions: [string, (document: ZembraDocument) => ZembraDocument][] = [
    [
      "an add at the head",
      (d) => ({ ...d, transactions: [{ id: "new", type: "expense", amount: 9.99, date: "2025-03-09" }, ...d.transactions] }),
    ],
    [
      "an edit in the middle",
      (d) => ({ ...d, transactions: d.transactions.map((t) => (t === at(1) ? { ...t, amount: 300, type: "income" } : t)) }),
    ],
    ["a delete at the tail", (d) => ({ ...d, transactions: d.transactions.filter((t) => t !== at(3)) })],
    [
      "a move to another month",
      (d) => ({ ...d, transactions: d.transactions.map((t) => (t === at(0) ? { ...t, date: "2025-02-01" } : t)) }),
    ],
    ["a reorder", (d) => ({ ...d, transactions: [...d.transactions].reverse() })],
    ["a synced copy of every record", (d) => ({ ...d, transactions: d.transactions.map((t) => ({ ...t })) })],
    ["a new initial balance", (d) => ({ ...d, settings: { ...d.settings, initialBalance: 70 } })],
    ["everything removed", (d) => ({ ...d, transactions: [] })],
  ];

  test.each(versions)("after %s the figures equal a full count", (_name, change) => {
    const memo = createFiguresMemo();
    memo(base, "2025-03");
    const next = change(base);
    const full = { balance: computeBalance(next), totalSavings: computeTotalSavings(next), ...computeMonthTotals(next, "2025-03") };
    const figures = memo(next, "2025-03");
    for (const [name, value] of Object.entries(full)) expect(figures[name as keyof typeof full], name).toBeCloseTo(value, 9);
    const otherMonth = memo(next, "2025-02");
    expect(otherMonth.monthExpense).toBeCloseTo(computeMonthTotals(next, "2025-02").monthExpense, 9);
  });
});
