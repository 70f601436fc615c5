// @vitest-environment node
import { describe, expect, it, test } from "vitest";
import type { Category, Goal, Transaction } from "../document";
import { monthList } from "./monthList";
import { searchIndexOf, searchOperations, type OperationsFilter } from "./operationsSearch";

const categories = [{ id: "cat-food", name: "Продукты", type: "expense", icon: "", color: "", updatedAt: 1 }] as Category[];
const goals = [{ id: "goal-car", name: "Car", targetAmount: 1, currentAmount: 0, icon: "", color: "", createdAt: "" }] as Goal[];

const records: Transaction[] = [
  { id: "tx-expense", type: "expense", amount: 1500, categoryId: "cat-food", date: "2025-03-06", description: "" },
  { id: "tx-income", type: "income", amount: 150, date: "2025-03-05", description: "Зарплата" },
  { id: "tx-deposit", type: "saving", amount: 20, goalId: "goal-car", date: "2025-03-04" },
  { id: "tx-withdrawal", type: "saving_withdrawal", amount: 5, goalId: "goal-car", date: "2025-03-03" },
  { id: "tx-old-withdrawal", type: "income", amount: 7, goalId: "goal-car", date: "2025-03-02" },
  { id: "tx-completion", type: "expense", amount: 99.5, goalId: "goal-car", date: "2025-03-01", description: "Goal: Car" },
];

const ids = (found: Transaction[]) => found.map((record) => record.id);

describe("operations search", () => {
  test.each<[OperationsFilter, string[]]>([
    ["all", ids(records)],
    ["income", ["tx-income"]],
    ["expense", ["tx-expense", "tx-completion"]],
    ["saving", ["tx-deposit", "tx-withdrawal", "tx-old-withdrawal", "tx-completion"]],
  ])("the filter %s keeps %j", (filter, expected) => {
    expect(ids(searchOperations(searchIndexOf(records), categories, goals, { text: "", filter }))).toEqual(expected);
  });

  test.each<[string, OperationsFilter, string[]]>([
    ["150", "all", ["tx-expense", "tx-income"]],
    ["99.5", "all", ["tx-completion"]],
    ["ЗАРП", "all", ["tx-income"]],
    ["продукты", "all", ["tx-expense"]],
    ["car", "all", ["tx-deposit", "tx-withdrawal", "tx-old-withdrawal", "tx-completion"]],
    ["car", "expense", ["tx-completion"]],
    ["   ", "income", ["tx-income"]],
    ["nothing like it", "all", []],
  ])("searching %j with the filter %s finds %j", (text, filter, expected) => {
    expect(ids(searchOperations(searchIndexOf(records), categories, goals, { text, filter }))).toEqual(expected);
  });

  it("sees a renamed category and an edited description in the next document version", () => {
    const renamed = [{ ...categories[0], name: "Groceries" }];
    const edited = records.map((record) => (record.id === "tx-income" ? { ...record, description: "Bonus" } : record));
    expect(ids(searchOperations(searchIndexOf(edited), renamed, goals, { text: "groc", filter: "all" }))).toEqual(["tx-expense"]);
    expect(ids(searchOperations(searchIndexOf(edited), renamed, goals, { text: "bonus", filter: "all" }))).toEqual(["tx-income"]);
    expect(ids(searchOperations(searchIndexOf(edited), renamed, goals, { text: "зарплата", filter: "all" }))).toEqual([]);
  });
});

describe("searching by an amount as the lists write it or as it is typed", () => {
  const amounts: Transaction[] = [
    { id: "tx-cents", type: "expense", amount: 1234.56, date: "2025-03-03", description: "Ремонт, 2 этаж" },
    { id: "tx-half", type: "income", amount: 12.5, date: "2025-03-02" },
    { id: "tx-million", type: "income", amount: 1234567.89, date: "2025-03-01" },
  ];
  test.each<[string, string[]]>([
    ["1234.56", ["tx-cents"]],
    ["1234,56", ["tx-cents"]],
    ["1 234,56", ["tx-cents"]],
    ["1\u00a0234,56", ["tx-cents"]],
    ["- 1\u00a0234,56 ₽", ["tx-cents"]],
    ["+ 1\u202f234\u202f567,89 €", ["tx-million"]],
    ["12,50", ["tx-half"]],
    ["12,5", ["tx-half"]],
    ["1234", ["tx-cents", "tx-million"]],
    ["234,5", ["tx-cents"]],
    ["ремонт, 2", ["tx-cents"]],
    ["2 этаж", ["tx-cents"]],
    ["1,2", []],
  ])("%j finds %j", (text, expected) => {
    expect(ids(searchOperations(searchIndexOf(amounts), [], [], { text, filter: "all" }))).toEqual(expected);
  });
});

describe("month list", () => {
  it("keeps the month's dated records, newest date first, then latest created, then greatest id", () => {
    const month: Transaction[] = [
      { id: "tx-a", type: "expense", amount: 1, date: "2025-03-02", createdAt: "2025-03-02T10:00:00.000Z" },
      { id: "tx-b", type: "expense", amount: 1, date: "2025-03-02", createdAt: "2025-03-02T11:00:00.000Z" },
      { id: "tx-c", type: "expense", amount: 1, date: "2025-03-02", createdAt: "2025-03-02T11:00:00.000Z" },
      { id: "tx-d", type: "expense", amount: 1, date: "2025-03-02" },
      { id: "tx-e", type: "expense", amount: 1, date: "2025-03-09", createdAt: "not a time" },
      { id: "tx-other-month", type: "expense", amount: 1, date: "2025-04-01" },
      { id: "tx-undated", type: "expense", amount: 1 } as Transaction,
    ];
    expect(ids(monthList(month, "2025-03") as Transaction[])).toEqual(["tx-e", "tx-c", "tx-b", "tx-a", "tx-d"]);
  });

  it("gives the same list for the same version and month, and a fresh one for a new version", () => {
    const first = monthList(records, "2025-03");
    expect(monthList(records, "2025-03")).toBe(first);
    const next = [{ ...records[0], id: "tx-new", date: "2025-03-31" }, ...records];
    expect(monthList(next, "2025-03")[0].id).toBe("tx-new");
  });
});

describe("month list across document versions", () => {
  const base: Transaction[] = [
    { id: "tx-d", type: "expense", amount: 1, date: "2025-03-04" },
    { id: "tx-c", type: "expense", amount: 1, date: "2025-03-03" },
    { id: "tx-b", type: "expense", amount: 1, date: "2025-02-28" },
    { id: "tx-a", type: "expense", amount: 1, date: "2025-03-01" },
  ];
  const versions: [string, (list: Transaction[]) => Transaction[], string[]][] = [
    [
      "an add at the head",
      (list) => [{ id: "tx-e", type: "income", amount: 2, date: "2025-03-02" }, ...list],
      ["tx-d", "tx-c", "tx-e", "tx-a"],
    ],
    [
      "an edit that moves a record into the month",
      (list) => list.map((t) => (t.id === "tx-b" ? { ...t, date: "2025-03-10" } : t)),
      ["tx-b", "tx-d", "tx-c", "tx-a"],
    ],
    [
      "an edit that moves a record out of the month",
      (list) => list.map((t) => (t.id === "tx-c" ? { ...t, date: "2025-04-01" } : t)),
      ["tx-d", "tx-a"],
    ],
    ["a delete", (list) => list.filter((t) => t.id !== "tx-d"), ["tx-c", "tx-a"]],
    ["a synced copy of every record", (list) => list.map((t) => ({ ...t })), ["tx-d", "tx-c", "tx-a"]],
  ];

  test.each(versions)("after %s the month is listed as from scratch", (_name, change, expected) => {
    const before = base.map((t) => ({ ...t }));
    expect(ids(monthList(before, "2025-03") as Transaction[])).toEqual(["tx-d", "tx-c", "tx-a"]);
    expect(ids(monthList(change(before), "2025-03") as Transaction[])).toEqual(expected);
  });
});
