// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { Category, Goal, Transaction } from "../document";
import { homeGoalRows, monthSpendingTable, spendingPercentLabel } from "./homeBlocks";

const category = (id: string, name: string, monthlyLimit?: unknown): Category =>
  ({ id, name, type: "expense", icon: "", color: "#abc", monthlyLimit, updatedAt: 1 }) as Category;

const expense = (amount: unknown, fields: Partial<Transaction> = {}): Transaction =>
  ({ id: `tx-${Math.random()}`, type: "expense", amount, date: "2025-03-01", ...fields }) as Transaction;

describe("month spending table", () => {
  const categories = [
    category("cat-food", "Food", 1000),
    category("cat-cafe", "Cafe", "500"),
    category("cat-rent", "Rent", 0),
    category("cat-zoo", "Zoo"),
    { ...category("cat-pay", "Salary"), type: "income" } as Category,
  ];

  it("shares spending out by id, id in any case, name and description, and sorts by spending then name", () => {
    const table = monthSpendingTable(
      categories,
      [
        expense(1200, { categoryId: "cat-food" }),
        expense(300, { categoryId: "FOOD" }),
        expense(100, { categoryId: "CAT-CAFE" }),
        expense(50, { categoryId: "unknown", description: "  cafe " }),
        expense(400, { categoryId: "cat-gone" }),
        expense(200),
        expense(500, { goalId: "goal-car" }),
        expense("junk", { categoryId: "cat-rent" }),
        { ...expense(999, { categoryId: "cat-pay" }), type: "income" },
      ],
      "Uncategorized",
    );
    expect(table.map((entry) => [entry.name, entry.spent])).toEqual([
      ["Food", 1500],
      ["Uncategorized", 1100],
      ["Cafe", 150],
      ["Rent", 0],
      ["Zoo", 0],
    ]);
    const [food, uncategorized, cafe, rent] = table;
    expect(food).toMatchObject({ limit: 1000, percent: 100, overLimit: true });
    expect(spendingPercentLabel(food)).toBe("150%");
    expect(uncategorized).toMatchObject({ id: "uncategorized", limit: null, overLimit: false });
    expect(uncategorized.percent).toBeCloseTo((1100 / 2750) * 100);
    expect(spendingPercentLabel(uncategorized)).toBe("40%");
    // A limit stored as text or 0 is no limit.
    expect(cafe).toMatchObject({ limit: null, percent: 0 });
    expect(spendingPercentLabel(cafe)).toBe("");
    expect(rent.limit).toBeNull();
  });

  it("has no uncategorized entry when everything found its category", () => {
    const table = monthSpendingTable(categories, [expense(10, { categoryId: "cat-zoo" })], "Uncategorized");
    expect(table.map((entry) => entry.id)).not.toContain("uncategorized");
    expect(table[0]).toMatchObject({ id: "cat-zoo", spent: 10 });
  });
});

describe("goal rows", () => {
  it("takes the first five goals with their progress, a zero target giving none", () => {
    const goals = [
      { id: "g1", currentAmount: 250, targetAmount: 1000 },
      { id: "g2", currentAmount: 1500, targetAmount: 1000, completedAt: "2025-01-01" },
      { id: "g3", currentAmount: 5, targetAmount: 0 },
      { id: "g4", currentAmount: "x", targetAmount: 10 },
      { id: "g5", currentAmount: 1, targetAmount: 2 },
      { id: "g6", currentAmount: 1, targetAmount: 2 },
    ] as unknown as Goal[];
    expect(homeGoalRows(goals).map((row) => [row.goal.id, row.progress])).toEqual([
      ["g1", 25],
      ["g2", 150],
      ["g3", 0],
      ["g4", 0],
      ["g5", 50],
    ]);
  });
});
