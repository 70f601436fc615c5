import { describe, expect, test } from "vitest";
import type { Category, LoadedDocument, PlannedExpense, Transaction } from "../model/document";
import {
  applyPull,
  buildPushBody,
  mergeCategories,
  mergeGoals,
  mergePlannedExpenses,
  mergeTransactions,
  changedSince,
  tombstoneBody,
  type ServerRecord,
} from "./sync";

const NOW = Date.UTC(2025, 2, 10, 12, 0, 0);
const NOW_ISO = new Date(NOW).toISOString();

const documentFixture: LoadedDocument = {
  settings: { initialBalance: 0, currency: "USD", createdAt: "2025-01-01T00:00:00.000Z", pinCode: "1234", updatedAt: 900, deviceId: "phone" },
  transactions: [
    { id: "tx-1", type: "expense", amount: 12.5, categoryId: "cat-1", date: "2025-03-01", description: "", createdAt: "2025-03-01T10:00:00.000Z", updatedAt: 1500, deviceId: "phone" },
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

describe("whole push body", () => {
  const body = buildPushBody(documentFixture, NOW);

  test("lists come in the service's order", () => {
    expect(Object.keys(body)).toEqual(["profiles", "transactions", "categories", "goals", "plannedExpenses", "activityLogs"]);
  });

  test.each<[string, () => unknown, unknown]>([
    ["profile with the stamp of its last change", () => body.profiles, [{ id: "default", name: "Account", icon: "account_circle", color: "#A8C7FA", currency: "USD", pinCode: "1234", createdAt: NOW, updatedAt: 900, deviceId: "phone" }]],
    ["profile without currency or PIN", () => buildPushBody({ ...documentFixture, settings: { initialBalance: 0, currency: "" } }, NOW).profiles[0], expect.objectContaining({ currency: "RUB", pinCode: null })],
    ["transaction with every field", () => body.transactions[0], { id: "tx-1", profileId: "default", type: "expense", amount: 12.5, categoryId: "cat-1", goalId: null, date: "2025-03-01", description: "", createdAt: Date.parse("2025-03-01T10:00:00.000Z"), updatedAt: 1500, deviceId: "phone" }],
    ["transaction never stamped orders before every stamped version", () => body.transactions[1], expect.objectContaining({ categoryId: null, goalId: "goal-1", description: "", createdAt: NOW, updatedAt: 0 })],
    ["unreadable numbers become null", () => body.transactions[2], expect.objectContaining({ amount: null, createdAt: null })],
    ["local category", () => body.categories[0], { id: "cat-1", profileId: "default", type: "expense", name: "Food", icon: "restaurant", color: "#FF0000", monthlyLimit: 500, budget: 500, isCustom: false, createdAt: NOW, updatedAt: 1000 }],
    ["custom category without limit or updatedAt", () => body.categories[1], expect.objectContaining({ monthlyLimit: null, budget: null, isCustom: true, updatedAt: 0 })],
    ["completed goal", () => body.goals[0], { id: "goal-1", profileId: "default", name: "Car", icon: "savings", color: "var(--accent-cyan)", targetAmount: 1000, currentAmount: 100, completedAt: "2025-03-05T00:00:00.000Z", isFavorite: false, createdAt: Date.parse("2025-01-02T00:00:00.000Z"), updatedAt: 0 }],
    ["active goal without amount or createdAt", () => body.goals[1], expect.objectContaining({ currentAmount: 0, completedAt: null, createdAt: NOW })],
    ["planned expense", () => body.plannedExpenses[0], { id: "plan-1", profileId: "default", name: "Rent", amount: 700, categoryId: null, dueDate: "2025-04-01", isPaid: false, isRecurring: false, repeat: null, repeatDay: null, createdAt: Date.parse("2025-03-01T00:00:00.000Z"), updatedAt: 0 }],
    ["repeating planned expense", () => buildPushBody({ ...documentFixture, plannedExpenses: [{ ...documentFixture.plannedExpenses![0], repeat: "yearly", repeatDay: 29 } as PlannedExpense] }, NOW).plannedExpenses[0], expect.objectContaining({ isRecurring: true, repeat: "yearly", repeatDay: 29 })],
    ["activity log keeps only the sent fields", () => body.activityLogs[0], { id: "act-1", profileId: "default", timestamp: Date.parse("2025-03-01T10:00:00.000Z"), actionType: "transaction_create", description: "Food", details: "transaction", createdAt: Date.parse("2025-03-01T10:00:00.000Z") }],
  ])("%s", (_name, field, expected) => {
    expect(JSON.parse(JSON.stringify(field()))).toEqual(expected);
  });

  test("a document without planned expenses pushes an empty list", () => {
    const { plannedExpenses: _dropped, ...withoutPlanned } = documentFixture;
    expect(buildPushBody(withoutPlanned, NOW).plannedExpenses).toEqual([]);
  });
});

describe("a push of what changed", () => {
  const changed: LoadedDocument = {
    ...documentFixture,
    transactions: [
      { ...documentFixture.transactions[0], updatedAt: 2000, deviceId: "laptop" },
      { ...documentFixture.transactions[0], id: "tx-pushed", updatedAt: 1000, deviceId: "laptop" },
      { ...documentFixture.transactions[0], id: "tx-pulled", updatedAt: 3000, deviceId: "phone" },
      { ...documentFixture.transactions[0], id: "tx-legacy", updatedAt: undefined, deviceId: undefined },
    ],
  };
  const body = buildPushBody(changed, NOW, changedSince("laptop", 1000, Date.parse("2025-03-01T10:00:00.000Z")));

  test("sends only this device's records stamped after the acknowledged push", () => {
    expect(body.transactions.map((record) => record.id)).toEqual(["tx-1"]);
    expect(body.categories).toEqual([]);
    expect(body.goals).toEqual([]);
  });

  test("sends the profile only when this device changed it after the acknowledged push", () => {
    expect(body.profiles).toEqual([]);
    const settings = { ...changed.settings!, updatedAt: 1001, deviceId: "laptop" };
    expect(buildPushBody({ ...changed, settings }, NOW, changedSince("laptop", 1000, 0)).profiles).toHaveLength(1);
  });

  test("sends journal entries from the last pushed one on", () => {
    expect(body.activityLogs.map((entry) => entry.id)).toEqual(["act-1"]);
    expect(buildPushBody(changed, NOW, changedSince("laptop", 1000, NOW)).activityLogs).toEqual([]);
  });
});

describe("tombstone bodies", () => {
  test("pending deletions go as tombstones, only in the lists that hold some", () => {
    const pending = { transactions: [{ id: "tx-1", updatedAt: NOW, deviceId: "laptop" }], categories: [], goals: [] };
    expect(tombstoneBody(pending)).toEqual({ transactions: [{ id: "tx-1", profileId: "default", isDeleted: true, updatedAt: NOW, deviceId: "laptop" }] });
  });
});

const localTransaction: Transaction = { id: "tx-a", type: "expense", amount: 5, categoryId: "cat-x", date: "2025-01-01", description: "local", createdAt: "2025-01-01T00:00:00.000Z" };

describe("mergeTransactions", () => {
  test.each<[string, ServerRecord, Partial<Transaction> & Record<string, unknown>]>([
    ["replaces every field", { id: "tx-a", type: "income", amount: "42", categoryId: "cat-y", goalId: "", date: "2025-02-02", description: "srv", createdAt: 0 }, { id: "tx-a", type: "income", amount: 42, categoryId: "cat-y", date: "2025-02-02", description: "srv", createdAt: "1970-01-01T00:00:00.000Z", updatedAt: 0 }],
    ["null references and description", { id: "tx-a", type: "expense", amount: 1, categoryId: null, goalId: null, date: "2025-02-02", description: null, createdAt: "2025-02-02T05:06:07Z" }, { id: "tx-a", type: "expense", amount: 1, date: "2025-02-02", description: "", createdAt: "2025-02-02T05:06:07.000Z", updatedAt: 0 }],
    ["missing createdAt becomes now", { id: "tx-a", type: "expense", amount: 1, date: "2025-02-02" }, { id: "tx-a", type: "expense", amount: 1, date: "2025-02-02", description: "", createdAt: NOW_ISO, updatedAt: 0 }],
    ["numeric createdAt is epoch milliseconds", { id: "tx-a", type: "expense", amount: 1, date: "d", createdAt: 1700000000000 }, { id: "tx-a", type: "expense", amount: 1, date: "d", description: "", createdAt: "2023-11-14T22:13:20.000Z", updatedAt: 0 }],
  ])("%s", (_name, server, expected) => {
    const [merged] = mergeTransactions([localTransaction], [{ ...server, updatedAt: 1 }], NOW);
    expect(merged).toStrictEqual({ ...expected, updatedAt: 1 });
  });

  test.each<[string, Transaction[], ServerRecord[], string[]]>([
    ["unknown records are appended, known replaced in place", [localTransaction, { ...localTransaction, id: "tx-b" }], [{ id: "tx-c", type: "income", amount: 1, date: "d" }, { id: "tx-a", type: "income", amount: 2, date: "d" }], ["tx-a", "tx-b", "tx-c"]],
    ["isDeleted removes", [localTransaction, { ...localTransaction, id: "tx-b" }], [{ id: "tx-a", isDeleted: true }], ["tx-b"]],
    ["deletion of an unknown id changes nothing", [localTransaction], [{ id: "tx-zz", isDeleted: true }], ["tx-a"]],
    ["deleted then sent again is appended", [localTransaction, { ...localTransaction, id: "tx-b" }], [{ id: "tx-a", isDeleted: true }, { id: "tx-a", type: "income", amount: 3, date: "d" }], ["tx-b", "tx-a"]],
  ])("%s", (_name, local, server, ids) => {
    const stamped = server.map((record) => ({ ...record, updatedAt: 1 }));
    expect(mergeTransactions(local, stamped, NOW).map((record) => record.id)).toEqual(ids);
  });

  test("of one id sent twice the newer wins", () => {
    const merged = mergeTransactions([], [{ id: "tx-d", type: "income", amount: 1, date: "d", updatedAt: 1 }, { id: "tx-d", type: "expense", amount: 2, date: "d", updatedAt: 2 }], NOW);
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

describe("which version of a record wins", () => {
  const local = (updatedAt?: number, deviceId?: string): Transaction => ({ ...localTransaction, updatedAt, deviceId });
  const server = (updatedAt?: number, deviceId?: string, isDeleted = false): ServerRecord => ({
    id: "tx-a", type: "income", amount: 99, date: "2025-02-02", updatedAt, deviceId, ...(isDeleted && { isDeleted }),
  });
  test.each<[string, Transaction, ServerRecord, "local" | "server" | "deleted"]>([
    ["a newer version replaces the local one", local(1000, "a"), server(2000, "b"), "server"],
    ["an older version is ignored", local(2000, "a"), server(1000, "b"), "local"],
    ["at the same time the greater device id wins (local)", local(1000, "b"), server(1000, "a"), "local"],
    ["at the same time the greater device id wins (server)", local(1000, "a"), server(1000, "b"), "server"],
    ["a missing device id counts as the empty one", local(1000, "a"), server(1000, undefined), "local"],
    ["the same stamp is the same version: the local copy stays", local(1000, "a"), server(1000, "a"), "local"],
    ["a record never stamped loses to any stamped version", local(undefined, undefined), server(1, undefined), "server"],
    ["an older deletion leaves a newer local change", local(2000, "a"), server(1000, "b", true), "local"],
    ["a newer deletion removes the record", local(1000, "a"), server(2000, "b", true), "deleted"],
  ])("%s", (_name, held, pulled, winner) => {
    const merged = mergeTransactions([held], [pulled], NOW);
    if (winner === "deleted") expect(merged).toEqual([]);
    if (winner === "local") expect(merged).toEqual([held]);
    if (winner === "server") expect(merged).toEqual([expect.objectContaining({ amount: 99, updatedAt: pulled.updatedAt ?? 0 })]);
    // Merging the same answer again changes nothing.
    expect(mergeTransactions(merged, [pulled], NOW)).toEqual(merged);
  });
});

const oldCategory: Category = { id: "cat-1", name: "Food", type: "expense", icon: "restaurant", color: "#FF0000", monthlyLimit: 500, updatedAt: 2000 };

describe("mergeCategories", () => {
  test.each<[string, ServerRecord, number | null]>([
    ["server limit wins", { id: "cat-1", monthlyLimit: 300, updatedAt: 3000 }, 300],
    ["server limit as text counts", { id: "cat-1", monthlyLimit: "250", updatedAt: 3000 }, 250],
    ["a newer version without a limit removes it", { id: "cat-1", monthlyLimit: null, updatedAt: 3000 }, null],
    ["null monthlyLimit falls back to budget", { id: "cat-1", monthlyLimit: null, budget: 300, updatedAt: 3000 }, 300],
    ["missing monthlyLimit falls back to budget", { id: "cat-1", budget: 300, updatedAt: 3000 }, 300],
    ["monthlyLimit 0 is present, so budget is not read", { id: "cat-1", monthlyLimit: 0, budget: 300, updatedAt: 3000 }, null],
    ["negative server limit does not count", { id: "cat-1", monthlyLimit: -5, updatedAt: 3000 }, null],
    ["an older version keeps the local limit", { id: "cat-1", monthlyLimit: null, updatedAt: 1000 }, 500],
  ])("limit: %s", (_name, server, limit) => {
    expect(mergeCategories([oldCategory], [server])[0].monthlyLimit).toBe(limit);
  });

  test.each<[string, ServerRecord, Category | undefined, Partial<Category>]>([
    ["server fields and stamp win", { id: "cat-1", type: "income", name: "Pay", icon: "work", color: "#111111", updatedAt: 3000, deviceId: "phone" }, oldCategory, { type: "income", name: "Pay", icon: "work", color: "#111111", updatedAt: 3000, deviceId: "phone" }],
    ["empty server fields fall back to the old record", { id: "cat-1", type: "", name: "", icon: null, updatedAt: 3000 }, oldCategory, { type: "expense", name: "Food", icon: "restaurant", color: "#FF0000" }],
    ["nothing known gives the defaults", { id: "cat-9" }, undefined, { type: "expense", name: "", icon: "shopping_basket", color: "#A8C7FA", monthlyLimit: null, updatedAt: 0 }],
  ])("fields: %s", (_name, server, old, expected) => {
    const [merged] = mergeCategories(old ? [old] : [], [server]);
    expect(merged).toMatchObject(expected);
  });

  test("of one id sent twice, the earlier is the old record of the later", () => {
    const merged = mergeCategories([], [{ id: "cat-5", name: "First", monthlyLimit: 100, updatedAt: 1 }, { id: "cat-5", monthlyLimit: null, updatedAt: 2 }]);
    expect(merged).toEqual([{ id: "cat-5", type: "expense", name: "First", icon: "shopping_basket", color: "#A8C7FA", monthlyLimit: null, updatedAt: 2 }]);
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
    const [goal] = mergeGoals([{ id: "goal-1", name: "Old", targetAmount: 1, currentAmount: 1, icon: "x", color: "y", createdAt: "z" }], [{ id: "goal-1", name: "Car", targetAmount: "1000", icon: "directions_car", color: "#ABCDEF", createdAt: "2025-01-01T00:00:00Z", updatedAt: 1 }], NOW);
    expect(goal).toEqual({ id: "goal-1", name: "Car", targetAmount: 1000, currentAmount: 0, icon: "directions_car", color: "#ABCDEF", createdAt: "2025-01-01T00:00:00.000Z", completedAt: null, updatedAt: 1 });
  });

  test("tallies of both versions join; a join that is neither version is stamped by this device, one that is the pulled version is taken as it is", () => {
    const base = { base: 100, baseUpdatedAt: 5, baseDeviceId: "phone" };
    const fields = { id: "goal-1", name: "Car", targetAmount: 1000, icon: "savings", color: "#123456", createdAt: "2025-01-01T00:00:00.000Z", completedAt: null };
    const held = { ...fields, currentAmount: 130, movements: { ...base, byDevice: { laptop: { added: 30, removed: 0 } } }, updatedAt: 20, deviceId: "laptop" };
    const pulled = { ...fields, name: "New car", currentAmount: 150, movements: { ...base, byDevice: { phone: { added: 50, removed: 0 } } }, updatedAt: 30, deviceId: "phone" };
    const [merged] = mergeGoals([held], [pulled], NOW, () => ({ updatedAt: 31, deviceId: "laptop" }));
    expect(merged).toMatchObject({ name: "New car", currentAmount: 180, updatedAt: 31, deviceId: "laptop" });
    const [taken] = mergeGoals([held], [{ ...pulled, movements: merged.movements, currentAmount: 180, updatedAt: 40 }], NOW, () => ({ updatedAt: 99, deviceId: "laptop" }));
    expect(taken).toMatchObject({ currentAmount: 180, updatedAt: 40, deviceId: "phone" });
  });
});

describe("mergePlannedExpenses", () => {
  test.each<[string, ServerRecord, Record<string, unknown>]>([
    ["service names", { id: "plan-1", name: "Rent", amount: "700", dueDate: "2025-04-01", categoryId: "cat-1", createdAt: 0 }, { id: "plan-1", title: "Rent", amount: 700, date: "2025-04-01", categoryId: "cat-1", createdAt: "1970-01-01T00:00:00.000Z", updatedAt: 0 }],
    ["local names as fallback", { id: "plan-1", title: "Gym", amount: 30, date: "2025-05-01", categoryId: "" }, { id: "plan-1", title: "Gym", amount: 30, date: "2025-05-01", createdAt: NOW_ISO, updatedAt: 0 }],
    ["nothing known gives empty texts", { id: "plan-1", amount: 1, categoryId: null }, { id: "plan-1", title: "", amount: 1, date: "", createdAt: NOW_ISO, updatedAt: 0 }],
    ["a repeat the service keeps", { id: "plan-1", name: "Tax", amount: 5, dueDate: "2025-06-01", isRecurring: true, repeat: "monthly", updatedAt: 7, deviceId: "phone" }, { id: "plan-1", title: "Tax", amount: 5, date: "2025-06-01", repeat: "monthly", createdAt: NOW_ISO, updatedAt: 7, deviceId: "phone" }],
    ["a monthly repeat keeps its day", { id: "plan-1", name: "Rent", amount: 1, dueDate: "2027-02-28", repeat: "monthly", repeatDay: 31, createdAt: 0 }, { id: "plan-1", title: "Rent", amount: 1, date: "2027-02-28", repeat: "monthly", repeatDay: 31, createdAt: "1970-01-01T00:00:00.000Z", updatedAt: 0 }],
    ["an unknown repeat and a day out of range are dropped", { id: "plan-1", name: "Rent", amount: 1, dueDate: "2027-02-28", repeat: "weekly", repeatDay: 40, createdAt: 0 }, { id: "plan-1", title: "Rent", amount: 1, date: "2027-02-28", createdAt: "1970-01-01T00:00:00.000Z", updatedAt: 0 }],
  ])("%s", (_name, server, expected) => {
    expect(mergePlannedExpenses([], [server], NOW)[0]).toStrictEqual(expected);
  });
});

describe("applying a pull", () => {
  const { updatedAt: _never, deviceId: _stamped, ...unstampedSettings } = documentFixture.settings!;
  const local: LoadedDocument = { ...documentFixture, settings: { ...unstampedSettings, pinCode: "1234" } };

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
    const stamped = (profiles as ServerRecord[] | undefined)?.map((profile) => ({ ...profile, updatedAt: 1 }));
    const merged = applyPull(local, { profiles: stamped }, NOW);
    expect(merged.settings?.pinCode).toBe(expected);
  });

  test("empty lists change nothing but the PIN", () => {
    const merged = applyPull(local, { transactions: [], categories: [], goals: [], plannedExpenses: [], profiles: [{ id: "default", pinCode: null, updatedAt: 1 }] }, NOW);
    expect(merged).toEqual({ ...local, settings: { ...local.settings, pinCode: null, updatedAt: 1 } });
  });

  test("the currency and the journal stay local", () => {
    const merged = applyPull(local, { profiles: [{ id: "default", currency: "EUR", pinCode: "1234", updatedAt: 1 }], transactions: [{ id: "tx-9", type: "income", amount: 1, date: "d" }] }, NOW);
    expect(merged.settings?.currency).toBe("USD");
    expect(merged.activities).toBe(local.activities);
    expect(merged.transactions.map((record) => record.id)).toEqual(["tx-1", "tx-2", "tx-3", "tx-9"]);
  });

  test("missing local planned expenses count as empty", () => {
    const { plannedExpenses: _dropped, ...withoutPlanned } = local;
    expect(applyPull(withoutPlanned, { plannedExpenses: [{ id: "plan-9", amount: 1 }] }, NOW).plannedExpenses?.map((p) => p.id)).toEqual(["plan-9"]);
    expect("plannedExpenses" in applyPull(withoutPlanned, { plannedExpenses: [] }, NOW)).toBe(false);
  });

  test("records whose deletion is still waiting are not merged back, unless changed after the deletion", () => {
    const waiting = { ...local, pendingDeletions: { transactions: [{ id: "tx-gone", updatedAt: 5000, deviceId: "laptop" }] } };
    const pulled = (updatedAt: number) => ({ transactions: [{ id: "tx-gone", type: "income", amount: 1, date: "d", updatedAt, deviceId: "phone" }] });
    expect(applyPull(waiting, pulled(4000), NOW)).toBe(waiting);
    expect(applyPull(waiting, pulled(6000), NOW).transactions.map((record) => record.id)).toEqual(["tx-1", "tx-2", "tx-3", "tx-gone"]);
  });

  test("a profile older than the local change leaves the PIN", () => {
    const changed = { ...local, settings: { ...local.settings!, updatedAt: 5000, deviceId: "laptop" } };
    expect(applyPull(changed, { profiles: [{ id: "default", pinCode: null, updatedAt: 4000, deviceId: "phone" }] }, NOW)).toBe(changed);
    expect(applyPull(changed, { profiles: [{ id: "default", pinCode: null, updatedAt: 6000, deviceId: "phone" }] }, NOW).settings).toMatchObject({ pinCode: null, updatedAt: 6000, deviceId: "phone" });
  });
});
