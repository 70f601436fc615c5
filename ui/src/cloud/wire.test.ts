import { describe, expect, test } from "vitest";
import type { LoadedDocument, PlannedExpense } from "../model/document";
import { SYNC_NOW as NOW, syncDocumentFixture as documentFixture } from "../../tests/support/syncDocument";
import { buildPushBody, changedSince, pushedMarks, tombstoneBody, type JournalMark } from "./wire";

describe("whole push body", () => {
  const body = buildPushBody(documentFixture, NOW);

  test("lists come in the service's order", () => {
    expect(Object.keys(body)).toEqual([
      "profiles",
      "transactions",
      "categories",
      "goals",
      "plannedExpenses",
      "statementRules",
      "columnMappings",
      "deletedImports",
      "activityLogs",
    ]);
  });

  test.each<[string, () => unknown, unknown]>([
    [
      "profile with the stamp of its last change",
      () => body.profiles,
      [
        {
          id: "default",
          name: "Account",
          icon: "account_circle",
          color: "#A8C7FA",
          currency: "USD",
          pinCode: "1234",
          createdAt: NOW,
          updatedAt: 900,
          deviceId: "phone",
        },
      ],
    ],
    [
      "profile without currency or PIN",
      () => buildPushBody({ ...documentFixture, settings: { initialBalance: 0, currency: "" } }, NOW).profiles[0],
      expect.objectContaining({ currency: "RUB", pinCode: null }),
    ],
    [
      "transaction with every field",
      () => body.transactions[0],
      {
        id: "tx-1",
        profileId: "default",
        type: "expense",
        amount: 12.5,
        categoryId: "cat-1",
        goalId: null,
        date: "2025-03-01",
        description: "",
        createdAt: Date.parse("2025-03-01T10:00:00.000Z"),
        updatedAt: 1500,
        deviceId: "phone",
      },
    ],
    [
      "transaction never stamped orders before every stamped version",
      () => body.transactions[1],
      expect.objectContaining({ categoryId: null, goalId: "goal-1", description: "", createdAt: NOW, updatedAt: 0 }),
    ],
    ["unreadable numbers become null", () => body.transactions[2], expect.objectContaining({ amount: null, createdAt: null })],
    [
      "local category",
      () => body.categories[0],
      {
        id: "cat-1",
        profileId: "default",
        type: "expense",
        name: "Food",
        icon: "restaurant",
        color: "#FF0000",
        monthlyLimit: 500,
        budget: 500,
        isCustom: false,
        createdAt: NOW,
        updatedAt: 1000,
      },
    ],
    [
      "custom category without limit or updatedAt",
      () => body.categories[1],
      expect.objectContaining({ monthlyLimit: null, budget: null, isCustom: true, updatedAt: 0 }),
    ],
    [
      "completed goal",
      () => body.goals[0],
      {
        id: "goal-1",
        profileId: "default",
        name: "Car",
        icon: "savings",
        color: "var(--accent-cyan)",
        targetAmount: 1000,
        currentAmount: 100,
        completedAt: "2025-03-05T00:00:00.000Z",
        isFavorite: false,
        createdAt: Date.parse("2025-01-02T00:00:00.000Z"),
        updatedAt: 0,
      },
    ],
    [
      "active goal without amount or createdAt",
      () => body.goals[1],
      expect.objectContaining({ currentAmount: 0, completedAt: null, createdAt: NOW }),
    ],
    [
      "planned expense",
      () => body.plannedExpenses[0],
      {
        id: "plan-1",
        profileId: "default",
        name: "Rent",
        amount: 700,
        categoryId: null,
        dueDate: "2025-04-01",
        isPaid: false,
        isRecurring: false,
        repeat: null,
        repeatDay: null,
        createdAt: Date.parse("2025-03-01T00:00:00.000Z"),
        updatedAt: 0,
      },
    ],
    [
      "repeating planned expense",
      () =>
        buildPushBody(
          {
            ...documentFixture,
            plannedExpenses: [{ ...documentFixture.plannedExpenses![0], repeat: "yearly", repeatDay: 29 } as PlannedExpense],
          },
          NOW,
        ).plannedExpenses[0],
      expect.objectContaining({ isRecurring: true, repeat: "yearly", repeatDay: 29 }),
    ],
    [
      "activity log keeps only the sent fields",
      () => body.activityLogs[0],
      {
        id: "act-1",
        profileId: "default",
        timestamp: Date.parse("2025-03-01T10:00:00.000Z"),
        actionType: "transaction_create",
        description: "Food",
        details: "transaction",
        createdAt: Date.parse("2025-03-01T10:00:00.000Z"),
      },
    ],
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
  const withTwoEntries: LoadedDocument = {
    ...changed,
    activities: [...changed.activities, { ...changed.activities[0], id: "act-2", timestamp: "2025-03-01T10:00:00.001Z" }],
  };
  const nothingPushed = { through: 0, idsAtThrough: [] };
  const body = buildPushBody(changed, NOW, changedSince("laptop", 1000, nothingPushed));

  test("sends only this device's records stamped after the acknowledged push", () => {
    expect(body.transactions.map((record) => record.id)).toEqual(["tx-1"]);
    expect(body.categories).toEqual([]);
    expect(body.goals).toEqual([]);
  });

  test("sends the profile only when this device changed it after the acknowledged push", () => {
    expect(body.profiles).toEqual([]);
    const settings = { ...changed.settings!, updatedAt: 1001, deviceId: "laptop" };
    expect(buildPushBody({ ...changed, settings }, NOW, changedSince("laptop", 1000, nothingPushed)).profiles).toHaveLength(1);
  });

  test.each<[string, JournalMark, string[]]>([
    ["nothing pushed yet: every entry", { through: 0, idsAtThrough: [] }, ["act-1", "act-2"]],
    ["pushed up to the newest entry: none", pushedMarks(buildPushBody(withTwoEntries, NOW), "laptop").journal, []],
    [
      "pushed up to a time before an entry: that entry",
      { through: Date.parse("2025-03-01T10:00:00.000Z"), idsAtThrough: ["act-1"] },
      ["act-2"],
    ],
    [
      "an entry made in the very millisecond of the last pushed one still goes",
      { through: Date.parse("2025-03-01T10:00:00.000Z"), idsAtThrough: ["act-0"] },
      ["act-1", "act-2"],
    ],
  ])("journal entries: %s", (_name, mark, expected) => {
    expect(buildPushBody(withTwoEntries, NOW, changedSince("laptop", 1000, mark)).activityLogs.map((entry) => entry.id)).toEqual(expected);
  });
});

describe("tombstone bodies", () => {
  test("pending deletions go as tombstones, only in the lists that hold some", () => {
    const pending = { transactions: [{ id: "tx-1", updatedAt: NOW, deviceId: "laptop" }], categories: [], goals: [] };
    expect(tombstoneBody(pending)).toEqual({
      transactions: [{ id: "tx-1", profileId: "default", isDeleted: true, updatedAt: NOW, deviceId: "laptop" }],
    });
  });
});
