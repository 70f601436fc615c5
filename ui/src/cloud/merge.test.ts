import { describe, expect, test } from "vitest";
import type { Category, Goal, LoadedDocument, Transaction } from "../model/document";
import { SYNC_NOW as NOW, syncDocumentFixture as documentFixture } from "../../tests/support/syncDocument";
import {
  accountCurrencyOf,
  adoptServiceStamps,
  applyPull,
  mergeCategories,
  mergeGoals,
  mergePlannedExpenses,
  mergeTransactions,
} from "./merge";
import type { ServerRecord } from "./wire";

const NOW_ISO = new Date(NOW).toISOString();

const localTransaction: Transaction = {
  id: "tx-a",
  type: "expense",
  amount: 5,
  categoryId: "cat-x",
  date: "2025-01-01",
  description: "local",
  createdAt: "2025-01-01T00:00:00.000Z",
};

describe("mergeTransactions", () => {
  test.each<[string, ServerRecord, Partial<Transaction> & Record<string, unknown>]>([
    [
      "replaces every field",
      { id: "tx-a", type: "income", amount: "42", categoryId: "cat-y", goalId: "", date: "2025-02-02", description: "srv", createdAt: 0 },
      {
        id: "tx-a",
        type: "income",
        amount: 42,
        categoryId: "cat-y",
        date: "2025-02-02",
        description: "srv",
        createdAt: "1970-01-01T00:00:00.000Z",
        updatedAt: 0,
      },
    ],
    [
      "null references and description",
      {
        id: "tx-a",
        type: "expense",
        amount: 1,
        categoryId: null,
        goalId: null,
        date: "2025-02-02",
        description: null,
        createdAt: "2025-02-02T05:06:07Z",
      },
      { id: "tx-a", type: "expense", amount: 1, date: "2025-02-02", description: "", createdAt: "2025-02-02T05:06:07.000Z", updatedAt: 0 },
    ],
    [
      "missing createdAt becomes now",
      { id: "tx-a", type: "expense", amount: 1, date: "2025-02-02" },
      { id: "tx-a", type: "expense", amount: 1, date: "2025-02-02", description: "", createdAt: NOW_ISO, updatedAt: 0 },
    ],
    [
      "numeric createdAt is epoch milliseconds",
      { id: "tx-a", type: "expense", amount: 1, date: "d", createdAt: 1700000000000 },
      { id: "tx-a", type: "expense", amount: 1, date: "d", description: "", createdAt: "2023-11-14T22:13:20.000Z", updatedAt: 0 },
    ],
  ])("%s", (_name, server, expected) => {
    const [merged] = mergeTransactions([localTransaction], [{ ...server, updatedAt: 1 }], NOW);
    expect(merged).toStrictEqual({ ...expected, updatedAt: 1 });
  });

  test.each<[string, Transaction[], ServerRecord[], string[]]>([
    [
      "unknown records are appended, known replaced in place",
      [localTransaction, { ...localTransaction, id: "tx-b" }],
      [
        { id: "tx-c", type: "income", amount: 1, date: "d" },
        { id: "tx-a", type: "income", amount: 2, date: "d" },
      ],
      ["tx-a", "tx-b", "tx-c"],
    ],
    ["isDeleted removes", [localTransaction, { ...localTransaction, id: "tx-b" }], [{ id: "tx-a", isDeleted: true }], ["tx-b"]],
    ["deletion of an unknown id changes nothing", [localTransaction], [{ id: "tx-zz", isDeleted: true }], ["tx-a"]],
    [
      "deleted then sent again is appended",
      [localTransaction, { ...localTransaction, id: "tx-b" }],
      [
        { id: "tx-a", isDeleted: true },
        { id: "tx-a", type: "income", amount: 3, date: "d" },
      ],
      ["tx-b", "tx-a"],
    ],
  ])("%s", (_name, local, server, ids) => {
    const stamped = server.map((record) => ({ ...record, updatedAt: 1 }));
    expect(mergeTransactions(local, stamped, NOW).map((record) => record.id)).toEqual(ids);
  });

  test("of one id sent twice the newer wins", () => {
    const merged = mergeTransactions(
      [],
      [
        { id: "tx-d", type: "income", amount: 1, date: "d", updatedAt: 1 },
        { id: "tx-d", type: "expense", amount: 2, date: "d", updatedAt: 2 },
      ],
      NOW,
    );
    expect(merged).toHaveLength(1);
    expect(merged[0]).toMatchObject({ type: "expense", amount: 2 });
  });

  test("an invalid date text fails the merge", () => {
    expect(() => mergeTransactions([], [{ id: "tx-e", type: "income", amount: 1, date: "d", createdAt: "yesterday-ish" }], NOW)).toThrow(
      /Invalid date/,
    );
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
    id: "tx-a",
    type: "income",
    amount: 99,
    date: "2025-02-02",
    updatedAt,
    deviceId,
    ...(isDeleted && { isDeleted }),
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

describe("merging a list", () => {
  const held = (id: string, updatedAt: number, amount = 1): Transaction => ({
    ...localTransaction,
    id,
    amount,
    updatedAt,
    deviceId: "here",
  });
  const pulled = (id: unknown, updatedAt: number, amount = 2, isDeleted = false): ServerRecord => ({
    id,
    type: "expense",
    amount,
    date: "2025-02-02",
    updatedAt,
    deviceId: "there",
    ...(isDeleted && { isDeleted }),
  });
  const rows: Array<{ name: string; local: Transaction[]; server: ServerRecord[]; expected: Array<[string, number]> }> = [
    {
      name: "a record the device lacks is added at the end",
      local: [held("a", 5)],
      server: [pulled("b", 1)],
      expected: [
        ["a", 1],
        ["b", 2],
      ],
    },
    {
      name: "a newer version replaces in place",
      local: [held("a", 5), held("b", 5)],
      server: [pulled("a", 9)],
      expected: [
        ["a", 2],
        ["b", 1],
      ],
    },
    { name: "an older version changes nothing", local: [held("a", 5)], server: [pulled("a", 4)], expected: [["a", 1]] },
    { name: "a newer deletion removes", local: [held("a", 5), held("b", 5)], server: [pulled("a", 9, 2, true)], expected: [["b", 1]] },
    {
      name: "a deletion of a record never held changes nothing",
      local: [held("a", 5)],
      server: [pulled("z", 9, 2, true)],
      expected: [["a", 1]],
    },
    {
      name: "of one id sent twice the newer wins, at the place of the first",
      local: [],
      server: [pulled("b", 3, 3), pulled("a", 1), pulled("b", 7, 7), pulled("b", 5, 5)],
      expected: [
        ["b", 7],
        ["a", 2],
      ],
    },
    {
      name: "a deletion then a newer version of one id brings it back",
      local: [held("a", 5)],
      server: [pulled("a", 6, 2, true), pulled("a", 8, 8)],
      expected: [["a", 8]],
    },
    {
      name: "a record without an id is skipped",
      local: [held("a", 5)],
      server: [pulled(undefined, 9), pulled("", 9)],
      expected: [["a", 1]],
    },
  ];
  test.each(rows)("$name; merging again changes nothing and no id is held twice", ({ local, server, expected }) => {
    const merged = mergeTransactions(local, server, NOW);
    expect(merged.map((record) => [record.id, record.amount])).toEqual(expected);
    expect(new Set(merged.map((record) => record.id)).size).toBe(merged.length);
    expect(mergeTransactions(merged, server, NOW)).toBe(merged);
  });

  test("goal tallies joined once are not joined or restamped again", () => {
    const movements = (deviceId: string, added: number) => ({
      base: 100,
      baseUpdatedAt: 1,
      baseDeviceId: "",
      byDevice: { [deviceId]: { added, removed: 0 } },
    });
    const goal = {
      id: "goal-1",
      name: "Car",
      targetAmount: 1000,
      currentAmount: 110,
      icon: "savings",
      color: "#123456",
      createdAt: NOW_ISO,
      updatedAt: 5,
      deviceId: "here",
      movements: movements("here", 10),
    };
    const server = [{ ...goal, currentAmount: 120, updatedAt: 6, deviceId: "there", movements: movements("there", 20) }];
    let stamps = 0;
    const restamp = () => ({ updatedAt: 100 + ++stamps, deviceId: "here" });
    const merged = mergeGoals([goal], server, NOW, restamp);
    expect(merged).toEqual([expect.objectContaining({ currentAmount: 130, updatedAt: 101 })]);
    expect(mergeGoals(merged, server, NOW, restamp)).toBe(merged);
    expect(stamps).toBe(1);
  });
});

const oldCategory: Category = {
  id: "cat-1",
  name: "Food",
  type: "expense",
  icon: "restaurant",
  color: "#FF0000",
  monthlyLimit: 500,
  updatedAt: 2000,
};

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
    [
      "server fields and stamp win",
      { id: "cat-1", type: "income", name: "Pay", icon: "work", color: "#111111", updatedAt: 3000, deviceId: "phone" },
      oldCategory,
      { type: "income", name: "Pay", icon: "work", color: "#111111", updatedAt: 3000, deviceId: "phone" },
    ],
    [
      "empty server fields fall back to the old record",
      { id: "cat-1", type: "", name: "", icon: null, updatedAt: 3000 },
      oldCategory,
      { type: "expense", name: "Food", icon: "restaurant", color: "#FF0000" },
    ],
    [
      "nothing known gives the defaults",
      { id: "cat-9" },
      undefined,
      { type: "expense", name: "", icon: "shopping_basket", color: "#A8C7FA", monthlyLimit: null, updatedAt: 0 },
    ],
  ])("fields: %s", (_name, server, old, expected) => {
    const [merged] = mergeCategories(old ? [old] : [], [server]);
    expect(merged).toMatchObject(expected);
  });

  test("of one id sent twice, the earlier is the old record of the later", () => {
    const merged = mergeCategories(
      [],
      [
        { id: "cat-5", name: "First", monthlyLimit: 100, updatedAt: 1 },
        { id: "cat-5", monthlyLimit: null, updatedAt: 2 },
      ],
    );
    expect(merged).toEqual([
      { id: "cat-5", type: "expense", name: "First", icon: "shopping_basket", color: "#A8C7FA", monthlyLimit: null, updatedAt: 2 },
    ]);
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
    const [goal] = mergeGoals(
      [],
      [{ id: "goal-1", name: "Car", targetAmount: 10, icon: "savings", color: "c", completedAt, createdAt: 0 }],
      NOW,
    );
    expect(goal.completedAt).toBe(expected);
  });

  test("fields are the server's, amounts as numbers", () => {
    const [goal] = mergeGoals(
      [{ id: "goal-1", name: "Old", targetAmount: 1, currentAmount: 1, icon: "x", color: "y", createdAt: "z" }],
      [
        {
          id: "goal-1",
          name: "Car",
          targetAmount: "1000",
          icon: "directions_car",
          color: "#ABCDEF",
          createdAt: "2025-01-01T00:00:00Z",
          updatedAt: 1,
        },
      ],
      NOW,
    );
    expect(goal).toEqual({
      id: "goal-1",
      name: "Car",
      targetAmount: 1000,
      currentAmount: 0,
      icon: "directions_car",
      color: "#ABCDEF",
      createdAt: "2025-01-01T00:00:00.000Z",
      completedAt: null,
      updatedAt: 1,
    });
  });

  test("tallies of both versions join; a join that is neither version is stamped by this device, one that is the pulled version is taken as it is", () => {
    const base = { base: 100, baseUpdatedAt: 5, baseDeviceId: "phone" };
    const fields = {
      id: "goal-1",
      name: "Car",
      targetAmount: 1000,
      icon: "savings",
      color: "#123456",
      createdAt: "2025-01-01T00:00:00.000Z",
      completedAt: null,
    };
    const held = {
      ...fields,
      currentAmount: 130,
      movements: { ...base, byDevice: { laptop: { added: 30, removed: 0 } } },
      updatedAt: 20,
      deviceId: "laptop",
    };
    const pulled = {
      ...fields,
      name: "New car",
      currentAmount: 150,
      movements: { ...base, byDevice: { phone: { added: 50, removed: 0 } } },
      updatedAt: 30,
      deviceId: "phone",
    };
    const [merged] = mergeGoals([held], [pulled], NOW, () => ({ updatedAt: 31, deviceId: "laptop" }));
    expect(merged).toMatchObject({ name: "New car", currentAmount: 180, updatedAt: 31, deviceId: "laptop" });
    const [taken] = mergeGoals([held], [{ ...pulled, movements: merged.movements, currentAmount: 180, updatedAt: 40 }], NOW, () => ({
      updatedAt: 99,
      deviceId: "laptop",
    }));
    expect(taken).toMatchObject({ currentAmount: 180, updatedAt: 40, deviceId: "phone" });
  });

  describe("a join's fields rank by the edit they come from, not by the join's stamp", () => {
    const base = { base: 100, baseUpdatedAt: 5, baseDeviceId: "phone" };
    const fields = {
      id: "goal-1",
      targetAmount: 1000,
      icon: "savings",
      color: "#123456",
      createdAt: "2025-01-01T00:00:00.000Z",
      completedAt: null,
    };
    const tallies = (byDevice: Record<string, { added: number; removed: number }>) => ({ ...base, byDevice });
    const restamp = () => ({ updatedAt: 99, deviceId: "laptop" });
    test.each<[string, Goal, ServerRecord, Partial<Goal>]>([
      [
        "a rename here outranks the other device's later join made on an older name",
        {
          ...fields,
          name: "Renamed here",
          currentAmount: 130,
          movements: tallies({ laptop: { added: 30, removed: 0 } }),
          updatedAt: 25,
          deviceId: "laptop",
        },
        {
          ...fields,
          name: "Old",
          currentAmount: 150,
          movements: tallies({ phone: { added: 50, removed: 0 } }),
          fieldsStamp: { updatedAt: 20, deviceId: "phone" },
          updatedAt: 30,
          deviceId: "phone",
        },
        { name: "Renamed here", currentAmount: 180, fieldsStamp: { updatedAt: 25, deviceId: "laptop" }, updatedAt: 99, deviceId: "laptop" },
      ],
      [
        "the held version, later edited but older stamped, becomes a new version so the service and the other device take it",
        {
          ...fields,
          name: "Renamed here",
          currentAmount: 180,
          movements: tallies({ laptop: { added: 30, removed: 0 }, phone: { added: 50, removed: 0 } }),
          updatedAt: 25,
          deviceId: "laptop",
        },
        {
          ...fields,
          name: "Old",
          currentAmount: 150,
          movements: tallies({ phone: { added: 50, removed: 0 } }),
          fieldsStamp: { updatedAt: 20, deviceId: "phone" },
          updatedAt: 30,
          deviceId: "phone",
        },
        { name: "Renamed here", currentAmount: 180, fieldsStamp: { updatedAt: 25, deviceId: "laptop" }, updatedAt: 99, deviceId: "laptop" },
      ],
      [
        "a join pulled whose fields are newer is taken as it is",
        {
          ...fields,
          name: "Old",
          currentAmount: 130,
          movements: tallies({ laptop: { added: 30, removed: 0 } }),
          updatedAt: 20,
          deviceId: "laptop",
        },
        {
          ...fields,
          name: "Renamed there",
          currentAmount: 180,
          movements: tallies({ laptop: { added: 30, removed: 0 }, phone: { added: 50, removed: 0 } }),
          fieldsStamp: { updatedAt: 25, deviceId: "phone" },
          updatedAt: 30,
          deviceId: "phone",
        },
        { name: "Renamed there", currentAmount: 180, fieldsStamp: { updatedAt: 25, deviceId: "phone" }, updatedAt: 30, deviceId: "phone" },
      ],
    ])("%s", (_name, held, pulled, expected) => {
      const [merged] = mergeGoals([held], [pulled], NOW, restamp);
      expect(merged).toMatchObject(expected);
    });
  });
});

describe("mergePlannedExpenses", () => {
  test.each<[string, ServerRecord, Record<string, unknown>]>([
    [
      "service names",
      { id: "plan-1", name: "Rent", amount: "700", dueDate: "2025-04-01", categoryId: "cat-1", createdAt: 0 },
      {
        id: "plan-1",
        title: "Rent",
        amount: 700,
        date: "2025-04-01",
        categoryId: "cat-1",
        createdAt: "1970-01-01T00:00:00.000Z",
        updatedAt: 0,
      },
    ],
    [
      "local names as fallback",
      { id: "plan-1", title: "Gym", amount: 30, date: "2025-05-01", categoryId: "" },
      { id: "plan-1", title: "Gym", amount: 30, date: "2025-05-01", createdAt: NOW_ISO, updatedAt: 0 },
    ],
    [
      "nothing known gives empty texts",
      { id: "plan-1", amount: 1, categoryId: null },
      { id: "plan-1", title: "", amount: 1, date: "", createdAt: NOW_ISO, updatedAt: 0 },
    ],
    [
      "a repeat the service keeps",
      {
        id: "plan-1",
        name: "Tax",
        amount: 5,
        dueDate: "2025-06-01",
        isRecurring: true,
        repeat: "monthly",
        updatedAt: 7,
        deviceId: "phone",
      },
      { id: "plan-1", title: "Tax", amount: 5, date: "2025-06-01", repeat: "monthly", createdAt: NOW_ISO, updatedAt: 7, deviceId: "phone" },
    ],
    [
      "a monthly repeat keeps its day",
      { id: "plan-1", name: "Rent", amount: 1, dueDate: "2027-02-28", repeat: "monthly", repeatDay: 31, createdAt: 0 },
      {
        id: "plan-1",
        title: "Rent",
        amount: 1,
        date: "2027-02-28",
        repeat: "monthly",
        repeatDay: 31,
        createdAt: "1970-01-01T00:00:00.000Z",
        updatedAt: 0,
      },
    ],
    [
      "an unknown repeat and a day out of range are dropped",
      { id: "plan-1", name: "Rent", amount: 1, dueDate: "2027-02-28", repeat: "weekly", repeatDay: 40, createdAt: 0 },
      { id: "plan-1", title: "Rent", amount: 1, date: "2027-02-28", createdAt: "1970-01-01T00:00:00.000Z", updatedAt: 0 },
    ],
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
    [
      "the default profile is preferred",
      [
        { id: "other", pinCode: "1111" },
        { id: "default", pinCode: "2222" },
      ],
      "2222",
    ],
    [
      "else the first profile counts",
      [
        { id: "other", pinCode: "1111" },
        { id: "more", pinCode: "2222" },
      ],
      "1111",
    ],
    ["no profiles leave the PIN", [], "1234"],
    ["missing profiles leave the PIN", undefined, "1234"],
  ])("PIN: %s", (_name, profiles, expected) => {
    const stamped = (profiles as ServerRecord[] | undefined)?.map((profile) => ({ ...profile, updatedAt: 1 }));
    const merged = applyPull(local, { profiles: stamped }, NOW);
    expect(merged.settings?.pinCode).toBe(expected);
  });

  test("empty lists change nothing but the PIN", () => {
    const merged = applyPull(
      local,
      { transactions: [], categories: [], goals: [], plannedExpenses: [], profiles: [{ id: "default", pinCode: null, updatedAt: 1 }] },
      NOW,
    );
    expect(merged).toEqual({ ...local, settings: { ...local.settings, pinCode: null, updatedAt: 1 } });
  });

  test("the currency and the journal stay local", () => {
    const merged = applyPull(
      local,
      {
        profiles: [{ id: "default", currency: "EUR", pinCode: "1234", updatedAt: 1 }],
        transactions: [{ id: "tx-9", type: "income", amount: 1, date: "d" }],
      },
      NOW,
    );
    expect(merged.settings?.currency).toBe("USD");
    expect(merged.activities).toBe(local.activities);
    expect(merged.transactions.map((record) => record.id)).toEqual(["tx-1", "tx-2", "tx-3", "tx-9"]);
  });

  test("missing local planned expenses count as empty", () => {
    const { plannedExpenses: _dropped, ...withoutPlanned } = local;
    expect(applyPull(withoutPlanned, { plannedExpenses: [{ id: "plan-9", amount: 1 }] }, NOW).plannedExpenses?.map((p) => p.id)).toEqual([
      "plan-9",
    ]);
    expect("plannedExpenses" in applyPull(withoutPlanned, { plannedExpenses: [] }, NOW)).toBe(false);
  });

  test("records whose deletion is still waiting are not merged back, unless changed after the deletion", () => {
    const waiting = { ...local, pendingDeletions: { transactions: [{ id: "tx-gone", updatedAt: 5000, deviceId: "laptop" }] } };
    const pulled = (updatedAt: number) => ({
      transactions: [{ id: "tx-gone", type: "income", amount: 1, date: "d", updatedAt, deviceId: "phone" }],
    });
    expect(applyPull(waiting, pulled(4000), NOW)).toBe(waiting);
    expect(applyPull(waiting, pulled(6000), NOW).transactions.map((record) => record.id)).toEqual(["tx-1", "tx-2", "tx-3", "tx-gone"]);
  });

  test("a profile older than the local change leaves the PIN", () => {
    const changed = { ...local, settings: { ...local.settings!, updatedAt: 5000, deviceId: "laptop" } };
    expect(applyPull(changed, { profiles: [{ id: "default", pinCode: null, updatedAt: 4000, deviceId: "phone" }] }, NOW)).toBe(changed);
    expect(
      applyPull(changed, { profiles: [{ id: "default", pinCode: null, updatedAt: 6000, deviceId: "phone" }] }, NOW).settings,
    ).toMatchObject({ pinCode: null, updatedAt: 6000, deviceId: "phone" });
  });
});

describe("the account's currency in a pull", () => {
  test.each<[string, ServerRecord[] | undefined, string | null]>([
    ["a profile a device stamped", [{ id: "default", currency: "EUR", updatedAt: 5, deviceId: "d1" }], "EUR"],
    ["an older document's symbol", [{ id: "default", currency: "€", updatedAt: 5 }], "EUR"],
    ["a profile no device stamped: pushed before any choice", [{ id: "default", currency: "RUB" }], null],
    ["a profile without a currency", [{ id: "default", updatedAt: 5 }], null],
    ["no profile", undefined, null],
  ])("%s", (_name, profiles, expected) => {
    expect(accountCurrencyOf({ profiles })).toBe(expected);
  });
});

describe("taking the service's stamps of this device's versions", () => {
  const mine = (id: string, updatedAt: number, deviceId = "laptop"): Transaction => ({ ...localTransaction, id, updatedAt, deviceId });
  const document: LoadedDocument = {
    ...documentFixture,
    settings: { ...documentFixture.settings!, updatedAt: 9000, deviceId: "laptop" },
    transactions: [mine("tx-sent", 9000), mine("tx-changed-since", 9500), mine("tx-of-another", 9000, "phone")],
  };
  const restamp = (list: "transactions" | "profiles", id: string) => ({ list, id, sentUpdatedAt: 9000, updatedAt: 100 });

  test("the version sent takes the stored stamp; one changed since, or another device's, keeps its own", () => {
    const adopted = adoptServiceStamps(
      document,
      [
        restamp("transactions", "tx-sent"),
        { ...restamp("transactions", "tx-changed-since") },
        restamp("transactions", "tx-of-another"),
        restamp("profiles", "default"),
      ],
      "laptop",
    );
    expect(adopted.transactions.map((record) => [record.id, record.updatedAt])).toEqual([
      ["tx-sent", 100],
      ["tx-changed-since", 9500],
      ["tx-of-another", 9000],
    ]);
    expect(adopted.settings).toMatchObject({ updatedAt: 100, deviceId: "laptop" });
    expect(adopted.categories).toBe(document.categories);
  });

  test("nothing to take leaves the very same document", () => {
    expect(adoptServiceStamps(document, [], "laptop")).toBe(document);
    expect(adoptServiceStamps(document, [restamp("transactions", "tx-unknown")], "laptop")).toBe(document);
  });
});
