// @vitest-environment node
import { describe, expect, test } from "vitest";
import { changesBetween, hasChanges, listChangesBetween } from "./changes";
import type { ZembraDocument } from "./document";

type Row = { id: string; v?: number };
const row = (id: string, v = 0): Row => ({ id, v });
const [a, b, c, d, e] = ["a", "b", "c", "d", "e"].map((id) => row(id));
const before = [a, b, c, d];

describe("list changes", () => {
  test.each<{ name: string; after: Row[] | undefined; removed: string[]; put: [string, number][]; reordered?: boolean }>([
    { name: "insert at the front", after: [e, a, b, c, d], removed: [], put: [["e", 0]] },
    { name: "insert at the back", after: [a, b, c, d, e], removed: [], put: [["e", 4]] },
    { name: "insert in the middle", after: [a, b, e, c, d], removed: [], put: [["e", 2]] },
    { name: "replace in place", after: [a, row("b", 1), c, d], removed: [], put: [["b", 1]] },
    { name: "remove", after: [a, c, d], removed: ["b"], put: [] },
    { name: "remove the last", after: [a, b, c], removed: ["d"], put: [] },
    {
      name: "several at once",
      after: [e, row("a", 1), c],
      removed: ["b", "d"],
      put: [
        ["e", 0],
        ["a", 1],
      ],
    },
    { name: "swap two records", after: [a, c, b, d], removed: [], put: [], reordered: true },
    { name: "empty the list", after: [], removed: ["a", "b", "c", "d"], put: [] },
    { name: "list gone", after: undefined, removed: ["a", "b", "c", "d"], put: [] },
  ])("$name", ({ after, removed, put, reordered = false }) => {
    const changes = listChangesBetween(before, after);
    expect(changes).not.toBeNull();
    expect(changes!.removed).toEqual(removed);
    expect(changes!.put.map((entry) => [entry.record.id, entry.index])).toEqual(put);
    expect(changes!.reordered).toBe(reordered);
    for (const entry of changes!.put) expect(after![entry.index]).toBe(entry.record);
  });

  test.each([
    ["the same array", before],
    ["a copy holding the same records", [...before]],
  ])("%s is no change", (_, after) => {
    expect(listChangesBetween(before, after)).toBeNull();
  });

  test("a new list puts every record", () => {
    expect(listChangesBetween(undefined, [a, b])).toEqual({
      removed: [],
      put: [
        { record: a, index: 0 },
        { record: b, index: 1 },
      ],
      reordered: false,
    });
  });
});

describe("document changes", () => {
  const document: ZembraDocument = {
    settings: { initialBalance: 0, currency: "RUB" },
    transactions: [{ id: "tx-1", type: "income", amount: 5, date: "2025-01-01" }],
    categories: [],
    goals: [],
    activities: [],
  };

  test("an unchanged document has no changes", () => {
    expect(hasChanges(changesBetween(document, document))).toBe(false);
    expect(hasChanges(changesBetween(document, { ...document }))).toBe(false);
  });

  test("names changed lists and members, and a list that appears", () => {
    const tx = { id: "tx-2", type: "expense" as const, amount: 2, date: "2025-01-02" };
    const plan = { id: "plan-1", title: "Rent", amount: 9, date: "2025-01-03", createdAt: "x" };
    const after: ZembraDocument = {
      ...document,
      settings: { ...document.settings, currency: "USD" },
      transactions: [tx, ...document.transactions],
      plannedExpenses: [plan],
    };
    const changes = changesBetween(document, after);
    expect(changes.members).toEqual(["settings"]);
    expect(Object.keys(changes.lists).sort()).toEqual(["plannedExpenses", "transactions"]);
    expect(changes.lists.transactions).toEqual({ removed: [], put: [{ record: tx, index: 0 }], reordered: false });
    expect(changes.lists.plannedExpenses?.put).toEqual([{ record: plan, index: 0 }]);
  });
});
