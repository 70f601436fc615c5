import { describe, expect, test } from "vitest";
import type { Category, LoadedDocument, Transaction } from "../model/document";
import {
  applyPull,
  buildPushBody,
  mergeCategories,
  mergeGoals,
  mergePlannedExpenses,
  mergeTransactions,
  tombstoneBody,
  type ServerRecord,
} from "./sync";

const NOW = Date.UTC(2025, 2, 10, 12, 0, 0);
const NOW_ISO = new Date(NOW).toISOString();

const documentFixture: LoadedDocument = {
  settings: { initialBalance: 0, currency: "USD", createdAt: "2025-01-01T00:00:00.000Z", pinCode: "1234" },
  transactions: [
    { id: "tx-1", type: "expense", amount: 12.5, categoryId: "cat-1", date: "2025-03-01", description: "", createdAt: "2025-03-01T10:00:00.000Z" },
    { id: "tx-2", type: "saving", amount: 100, goalId: "goal-1", date: "2025-03-02" },
    { id: "tx-3", type: "income", amount: "oops" as unknown as number, date: "2025-03-03", createdAt: "not a date" },
  ],
  categories: [
    { id: "cat-1", name: "Food", type: "expense", icon: "restaurant", color: "#FF0000", monthlyLimit: 500, updatedAt: 1000 },
    { id: "food", name: "Imported", type: "expense", icon: "x", color: "#00FF00", monthlyLimit: 0, updatedAt: undefined as unknown as number },
  ],
  goals: [
    { id: "goal-1", name: "Car", targetAmount: 1000, currentAmount: 100, icon: "savings", color: "var(--accent-cyan)", createdAt: "2025-01-02T00:00:00.000Z", completedAt: "2025-03-05T00:00:00.000Z" },
    { id: "goal-2", name: "Trip", targetAmount: 50, currentAmount: undefined as unknown as number, icon: "flight", color: "#123456", createdAt: undefined as unknown as string },
  ],
  plannedExpenses: [{ id: "plan-1", title: "Rent", amount: 700, date: "2025-04-01", createdAt: "2025-03-01T00:00:00.000Z" }],
  activities: [
    { id: "act-1", action: "transaction_create", title: "Расход", description: "Food", entityType: "transaction", entityId: "tx-1", amount: -12.5, icon: "x", iconColor: "y", timestamp: "2025-03-01T10:00:00.000Z", date: "2025-03-01", time: "10:00" },
  ],
};

describe("full push body", () => {
  const body = buildPushBody(documentFixture, NOW);

  test("lists come in the service's order", () => {
    expect(Object.keys(body)).toEqual(["profiles", "transactions", "categories", "goals", "plannedExpenses", "activityLogs"]);
  });

  test.each<[string, () => unknown, unknown]>([
    ["profile", () => body.profiles, [{ id: "default", name: "Account", icon: "account_circle", color: "#A8C7FA", currency: "USD", pinCode: "1234", createdAt: NOW, updatedAt: NOW }]],
    ["profile without currency or PIN", () => buildPushBody({ ...documentFixture, settings: { initialBalance: 0, currency: "" } }, NOW).profiles[0], expect.objectContaining({ currency: "RUB", pinCode: null })],
    ["transaction with every field", () => body.transactions[0], { id: "tx-1", profileId: "default", type: "expense", amount: 12.5, categoryId: "cat-1", goalId: null, date: "2025-03-01", description: "", createdAt: Date.parse("2025-03-01T10:00:00.000Z"), updatedAt: NOW }],
    ["transaction without description or createdAt", () => body.transactions[1], expect.objectContaining({ categoryId: null, goalId: "goal-1", description: "", createdAt: NOW })],
    ["unreadable numbers become null", () => body.transactions[2], expect.objectContaining({ amount: null, createdAt: null })],
    ["local category", () => body.categories[0], { id: "cat-1", profileId: "default", type: "expense", name: "Food", icon: "restaurant", color: "#FF0000", monthlyLimit: 500, budget: 500, isCustom: false, createdAt: NOW, updatedAt: 1000 }],
    ["custom category without limit or updatedAt", () => body.categories[1], expect.objectContaining({ monthlyLimit: null, budget: null, isCustom: true, updatedAt: NOW })],
    ["completed goal", () => body.goals[0], { id: "goal-1", profileId: "default", name: "Car", icon: "savings", color: "var(--accent-cyan)", targetAmount: 1000, currentAmount: 100, completedAt: "2025-03-05T00:00:00.000Z", isFavorite: false, createdAt: Date.parse("2025-01-02T00:00:00.000Z"), updatedAt: NOW }],
    ["active goal without amount or createdAt", () => body.goals[1], expect.objectContaining({ currentAmount: 0, completedAt: null, createdAt: NOW })],
    ["planned expense", () => body.plannedExpenses[0], { id: "plan-1", profileId: "default", name: "Rent", amount: 700, categoryId: null, dueDate: "2025-04-01", isPaid: false, isRecurring: false, createdAt: Date.parse("2025-03-01T00:00:00.000Z"), updatedAt: NOW }],
    ["activity log keeps only the sent fields", () => body.activityLogs[0], { id: "act-1", profileId: "default", timestamp: Date.parse("2025-03-01T10:00:00.000Z"), actionType: "transaction_create", description: "Food", details: "transaction", createdAt: Date.parse("2025-03-01T10:00:00.000Z") }],
  ])("%s", (_name, field, expected) => {
    expect(JSON.parse(JSON.stringify(field()))).toEqual(expected);
  });

  test("a document without planned expenses pushes an empty list", () => {
    const { plannedExpenses: _dropped, ...withoutPlanned } = documentFixture;
    expect(buildPushBody(withoutPlanned, NOW).plannedExpenses).toEqual([]);
  });
});

describe("tombstone bodies", () => {
  const ids = { transactions: ["tx-1"], categories: [], goals: [], plannedExpenses: [] };
  test.each([
    ["one deletion sends one list", false, { transactions: [{ id: "tx-1", profileId: "default", isDeleted: true, updatedAt: NOW }] }],
    ["a wipe sends all four lists", true, { transactions: [{ id: "tx-1", profileId: "default", isDeleted: true, updatedAt: NOW }], categories: [], goals: [], plannedExpenses: [] }],
  ])("%s", (_name, allLists, expected) => {
    expect(tombstoneBody(ids, NOW, "default", allLists)).toEqual(expected);
  });
});

const localTransaction: Transaction = { id: "tx-a", type: "expense", amount: 5, categoryId: "cat-x", date: "2025-01-01", description: "local", createdAt: "2025-01-01T00:00:00.000Z" };

describe("mergeTransactions", () => {
  test.each<[string, ServerRecord, Partial<Transaction> & Record<string, unknown>]>([
    ["replaces every field", { id: "tx-a", type: "income", amount: "42", categoryId: "cat-y", goalId: "", date: "2025-02-02", description: "srv", createdAt: 0 }, { id: "tx-a", type: "income", amount: 42, categoryId: "cat-y", date: "2025-02-02", description: "srv", createdAt: "1970-01-01T00:00:00.000Z" }],
    ["null references and description", { id: "tx-a", type: "expense", amount: 1, categoryId: null, goalId: null, date: "2025-02-02", description: null, createdAt: "2025-02-02T05:06:07Z" }, { id: "tx-a", type: "expense", amount: 1, date: "2025-02-02", description: "", createdAt: "2025-02-02T05:06:07.000Z" }],
    ["missing createdAt becomes now", { id: "tx-a", type: "expense", amount: 1, date: "2025-02-02" }, { id: "tx-a", type: "expense", amount: 1, date: "2025-02-02", description: "", createdAt: NOW_ISO }],
    ["numeric createdAt is epoch milliseconds", { id: "tx-a", type: "expense", amount: 1, date: "d", createdAt: 1700000000000 }, { id: "tx-a", type: "expense", amount: 1, date: "d", description: "", createdAt: "2023-11-14T22:13:20.000Z" }],
  ])("%s", (_name, server, expected) => {
    const [merged] = mergeTransactions([localTransaction], [server], NOW);
    expect(merged).toStrictEqual(expected);
  });

  test.each<[string, Transaction[], ServerRecord[], string[]]>([
    ["unknown records are appended, known replaced in place", [localTransaction, { ...localTransaction, id: "tx-b" }], [{ id: "tx-c", type: "income", amount: 1, date: "d" }, { id: "tx-a", type: "income", amount: 2, date: "d" }], ["tx-a", "tx-b", "tx-c"]],
    ["isDeleted removes", [localTransaction, { ...localTransaction, id: "tx-b" }], [{ id: "tx-a", isDeleted: true }], ["tx-b"]],
    ["deletion of an unknown id changes nothing", [localTransaction], [{ id: "tx-zz", isDeleted: true }], ["tx-a"]],
    ["deleted then sent again is appended", [localTransaction, { ...localTransaction, id: "tx-b" }], [{ id: "tx-a", isDeleted: true }, { id: "tx-a", type: "income", amount: 3, date: "d" }], ["tx-b", "tx-a"]],
  ])("%s", (_name, local, server, ids) => {
    expect(mergeTransactions(local, server, NOW).map((record) => record.id)).toEqual(ids);
  });

  test("of one id sent twice the later wins", () => {
    const merged = mergeTransactions([], [{ id: "tx-d", type: "income", amount: 1, date: "d" }, { id: "tx-d", type: "expense", amount: 2, date: "d" }], NOW);
    expect(merged).toHaveLength(1);
    expect(merged[0]).toMatchObject({ type: "expense", amount: 2 });
  });

  test("an invalid date text fails the merge", () => {
    expect(() => mergeTransactions([], [{ id: "tx-e", type: "income", amount: 1, date: "d", createdAt: "yesterday-ish" }], NOW)).toThrow(/Invalid date/);
  });

  test("merging leaves the local list untouched", () => {
    const local = [{ ...localTransaction }];
    mergeTransactions(local, [{ id: "tx-a", type: "income", amount: 9, date: "d" }], NOW);
    expect(local).toEqual([localTransaction]);
  });
});

const oldCategory: Category = { id: "cat-1", name: "Food", type: "expense", icon: "restaurant", color: "#FF0000", monthlyLimit: 500, updatedAt: 2000 };

describe("mergeCategories", () => {
  test.each<[string, ServerRecord, number | null]>([
    ["server limit wins", { id: "cat-1", monthlyLimit: 300, updatedAt: 1000 }, 300],
    ["server limit as text counts", { id: "cat-1", monthlyLimit: "250", updatedAt: 1000 }, 250],
    ["no server limit, local not older: local kept", { id: "cat-1", monthlyLimit: null, updatedAt: 2000 }, 500],
    ["no server limit, local newer: local kept", { id: "cat-1", updatedAt: 1000 }, 500],
    ["no server limit, server newer: dropped", { id: "cat-1", monthlyLimit: null, updatedAt: 3000 }, null],
    ["server updatedAt not a number counts as 0", { id: "cat-1", updatedAt: "9999" }, 500],
    ["null monthlyLimit falls back to budget", { id: "cat-1", monthlyLimit: null, budget: 300, updatedAt: 3000 }, 300],
    ["missing monthlyLimit falls back to budget", { id: "cat-1", budget: 300, updatedAt: 3000 }, 300],
    ["monthlyLimit 0 is present, so budget is not read", { id: "cat-1", monthlyLimit: 0, budget: 300, updatedAt: 3000 }, null],
    ["negative server limit does not count", { id: "cat-1", monthlyLimit: -5, updatedAt: 1000 }, 500],
  ])("limit: %s", (_name, server, limit) => {
    expect(mergeCategories([oldCategory], [server], NOW)[0].monthlyLimit).toBe(limit);
  });

  test("a new server category without a limit gets none", () => {
    expect(mergeCategories([], [{ id: "cat-2", updatedAt: 1 }], NOW)[0].monthlyLimit).toBeNull();
  });

  test.each<[string, ServerRecord, Category | undefined, Partial<Category>]>([
    ["server fields win", { id: "cat-1", type: "income", name: "Pay", icon: "work", color: "#111111", updatedAt: 1 }, oldCategory, { type: "income", name: "Pay", icon: "work", color: "#111111" }],
    ["empty server fields fall back to the old record", { id: "cat-1", type: "", name: "", icon: null }, oldCategory, { type: "expense", name: "Food", icon: "restaurant", color: "#FF0000" }],
    ["nothing known gives the defaults", { id: "cat-9" }, undefined, { type: "expense", name: "", icon: "shopping_basket", color: "#A8C7FA" }],
  ])("fields: %s", (_name, server, old, expected) => {
    const [merged] = mergeCategories(old ? [old] : [], [server], NOW);
    expect(merged).toMatchObject(expected);
  });

  test.each<[string, number, unknown, number]>([
    ["now is the greatest", 2000, 1000, NOW],
    ["old updatedAt in the future", NOW + 5000, 1000, NOW + 5000],
    ["server updatedAt in the future", 2000, NOW + 7000, NOW + 7000],
    ["server updatedAt that is not a number", 2000, "99999999999999", NOW],
  ])("updatedAt: %s", (_name, oldUpdated, serverUpdated, expected) => {
    const [merged] = mergeCategories([{ ...oldCategory, updatedAt: oldUpdated }], [{ id: "cat-1", updatedAt: serverUpdated }], NOW);
    expect(merged.updatedAt).toBe(expected);
  });

  test("of one id sent twice, the earlier is the old record of the later", () => {
    const merged = mergeCategories([], [{ id: "cat-5", name: "First", monthlyLimit: 100, updatedAt: 1 }, { id: "cat-5", monthlyLimit: null, updatedAt: 0 }], NOW);
    expect(merged).toEqual([{ id: "cat-5", type: "expense", name: "First", icon: "shopping_basket", color: "#A8C7FA", monthlyLimit: 100, updatedAt: NOW }]);
  });
});

describe("mergeGoals", () => {
  test.each<[string, unknown, string | null]>([
    ["positive number is an instant", 1700000000000, "2023-11-14T22:13:20.000Z"],
    ["text is kept unchanged", "2024-01-01", "2024-01-01"],
    ["0 means active", 0, null],
    ["empty text means active", "", null],
    ["null means active", null, null],
    ["missing means active", undefined, null],
  ])("completedAt: %s", (_name, completedAt, expected) => {
    const [goal] = mergeGoals([], [{ id: "goal-1", name: "Car", targetAmount: 10, icon: "savings", color: "c", completedAt, createdAt: 0 }], NOW);
    expect(goal.completedAt).toBe(expected);
  });

  test("fields are the server's, amounts as numbers", () => {
    const [goal] = mergeGoals([{ id: "goal-1", name: "Old", targetAmount: 1, currentAmount: 1, icon: "x", color: "y", createdAt: "z" }], [{ id: "goal-1", name: "Car", targetAmount: "1000", icon: "directions_car", color: "#ABCDEF", createdAt: "2025-01-01T00:00:00Z" }], NOW);
    expect(goal).toEqual({ id: "goal-1", name: "Car", targetAmount: 1000, currentAmount: 0, icon: "directions_car", color: "#ABCDEF", createdAt: "2025-01-01T00:00:00.000Z", completedAt: null });
  });
});

describe("mergePlannedExpenses", () => {
  test.each<[string, ServerRecord, Record<string, unknown>]>([
    ["service names", { id: "plan-1", name: "Rent", amount: "700", dueDate: "2025-04-01", categoryId: "cat-1", createdAt: 0 }, { id: "plan-1", title: "Rent", amount: 700, date: "2025-04-01", categoryId: "cat-1", createdAt: "1970-01-01T00:00:00.000Z" }],
    ["local names as fallback", { id: "plan-1", title: "Gym", amount: 30, date: "2025-05-01", categoryId: "" }, { id: "plan-1", title: "Gym", amount: 30, date: "2025-05-01", createdAt: NOW_ISO }],
    ["nothing known gives empty texts", { id: "plan-1", amount: 1, categoryId: null }, { id: "plan-1", title: "", amount: 1, date: "", createdAt: NOW_ISO }],
  ])("%s", (_name, server, expected) => {
    expect(mergePlannedExpenses([], [server], NOW)[0]).toStrictEqual(expected);
  });
});

describe("applying a pull", () => {
  const local: LoadedDocument = { ...documentFixture, settings: { ...documentFixture.settings!, pinCode: "1234" } };

  test.each<[string, unknown, string | null | undefined]>([
    ["pinCode null clears", [{ id: "default", pinCode: null }], null],
    ["empty pinCode clears", [{ id: "default", pinCode: "" }], null],
    ["five characters clear", [{ id: "default", pinCode: "12345" }], null],
    ["four characters with spaces are trimmed", [{ id: "default", pinCode: "  4321 " }], "4321"],
    ["a profile without the field leaves the PIN", [{ id: "default" }], "1234"],
    ["the default profile is preferred", [{ id: "other", pinCode: "1111" }, { id: "default", pinCode: "2222" }], "2222"],
    ["else the first profile counts", [{ id: "other", pinCode: "1111" }, { id: "more", pinCode: "2222" }], "1111"],
    ["no profiles leave the PIN", [], "1234"],
    ["missing profiles leave the PIN", undefined, "1234"],
  ])("PIN: %s", (_name, profiles, expected) => {
    const merged = applyPull(local, { profiles: profiles as ServerRecord[] }, NOW);
    expect(merged.settings?.pinCode).toBe(expected);
  });

  test("empty lists change nothing but the PIN", () => {
    const merged = applyPull(local, { transactions: [], categories: [], goals: [], plannedExpenses: [], profiles: [{ id: "default", pinCode: null }] }, NOW);
    expect(merged).toEqual({ ...local, settings: { ...local.settings, pinCode: null } });
  });

  test("the currency and the journal stay local", () => {
    const merged = applyPull(local, { profiles: [{ id: "default", currency: "EUR", pinCode: "1234" }], transactions: [{ id: "tx-9", type: "income", amount: 1, date: "d" }] }, NOW);
    expect(merged.settings?.currency).toBe("USD");
    expect(merged.activities).toBe(local.activities);
    expect(merged.transactions.map((record) => record.id)).toEqual(["tx-1", "tx-2", "tx-3", "tx-9"]);
  });

  test("missing local planned expenses count as empty", () => {
    const { plannedExpenses: _dropped, ...withoutPlanned } = local;
    expect(applyPull(withoutPlanned, { plannedExpenses: [{ id: "plan-9", amount: 1 }] }, NOW).plannedExpenses?.map((p) => p.id)).toEqual(["plan-9"]);
    expect("plannedExpenses" in applyPull(withoutPlanned, { plannedExpenses: [] }, NOW)).toBe(false);
  });

  test("records whose deletion is still waiting are not merged back", () => {
    const merged = applyPull(local, { transactions: [{ id: "tx-gone", type: "income", amount: 1, date: "d" }] }, NOW, new Set(["tx-gone"]));
    expect(merged.transactions.map((record) => record.id)).toEqual(["tx-1", "tx-2", "tx-3"]);
  });
});
