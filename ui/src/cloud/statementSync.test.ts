// The statement import's lists on the wire and in the merge: what a push carries, and what a pull puts back.
import { describe, expect, test } from "vitest";
import type { LoadedDocument } from "../model/document";
import type { StatementRule } from "../model/statement/statement";
import { applyPull } from "./merge";
import { pushParts } from "./sync";
import { buildPushBody, changedSince, pushedMarks } from "./wire";

const NOW = 1_700_000_000_000;
const rule: StatementRule = {
  id: "rule-1",
  field: "any",
  match: "contains",
  text: "coffee",
  categoryId: "cat-cafe",
  order: 1,
  updatedAt: 5,
  deviceId: "phone",
};
const document: LoadedDocument = {
  settings: { initialBalance: 0, currency: "RUB" },
  transactions: [
    {
      id: "tx-imp",
      type: "expense",
      amount: 3.5,
      date: "2024-03-05",
      description: "Coffee",
      importId: "bank:a:F1",
      updatedAt: 7,
      deviceId: "phone",
    },
    { id: "tx-typed", type: "expense", amount: 1, date: "2024-03-05", updatedAt: 1, deviceId: "laptop" },
  ],
  categories: [],
  goals: [],
  activities: [],
  statementRules: [rule],
  columnMappings: [
    {
      id: "map-1",
      name: "Bank A",
      headerFingerprint: "h",
      delimiter: ";",
      quote: '"',
      hasHeader: true,
      encoding: "utf-8",
      dateColumn: 0,
      amountColumn: 1,
      dateOrder: "DMY",
      decimalMark: ",",
      flipSign: false,
      updatedAt: 6,
      deviceId: "phone",
    },
  ],
  deletedImports: [{ id: "bank:a:F0", updatedAt: 8, deviceId: "phone" }],
};

describe("the import lists on the wire", () => {
  const body = buildPushBody(document, NOW);

  test("a push carries the import id, the rules, the mappings and the deleted imports, each on the profile", () => {
    expect(body.transactions[0]).toMatchObject({ id: "tx-imp", importId: "bank:a:F1" });
    expect(body.transactions[1]).not.toHaveProperty("importId");
    expect(body.statementRules).toEqual([{ ...rule, profileId: "default" }]);
    expect(body.columnMappings[0]).toMatchObject({ id: "map-1", headerFingerprint: "h", profileId: "default", updatedAt: 6 });
    expect(body.deletedImports).toEqual([{ id: "bank:a:F0", profileId: "default", updatedAt: 8, deviceId: "phone" }]);
  });

  test("only this device's changes since the watermark go, and they move the watermark", () => {
    const since = buildPushBody(document, NOW, changedSince("phone", 5, { through: 0, idsAtThrough: [] }));
    expect([since.statementRules.length, since.columnMappings.length, since.deletedImports.length, since.transactions.length]).toEqual([
      0, 1, 1, 1,
    ]);
    expect(pushedMarks(since, "phone").records).toBe(8);
  });

  test("a pull puts them back as the document keeps them, on a device that held none", () => {
    const empty: LoadedDocument = {
      settings: { initialBalance: 0, currency: "RUB" },
      transactions: [],
      categories: [],
      goals: [],
      activities: [],
    };
    const pulled = applyPull(empty, JSON.parse(JSON.stringify(body)), NOW);
    expect(pulled.statementRules).toEqual([rule]);
    expect(pulled.columnMappings).toEqual(document.columnMappings);
    expect(pulled.deletedImports).toEqual(document.deletedImports);
    expect(pulled.transactions.find((t) => t.id === "tx-imp")?.importId).toBe("bank:a:F1");
  });

  test("a version from a device that knows no import ids keeps the one held here", () => {
    const older = { id: "tx-imp", type: "expense", amount: 4, date: "2024-03-05", description: "edited", updatedAt: 9, deviceId: "old" };
    const pulled = applyPull(document, { transactions: [older] }, NOW);
    expect(pulled.transactions[0]).toMatchObject({ amount: 4, importId: "bank:a:F1" });
  });

  test("a tombstone removes a rule; an older version does not replace a newer one", () => {
    const pulled = applyPull(
      document,
      {
        statementRules: [{ id: "rule-1", isDeleted: true, updatedAt: 9, deviceId: "laptop" }],
        columnMappings: [{ id: "map-1", name: "old", updatedAt: 1 }],
      },
      NOW,
    );
    expect(pulled.statementRules).toEqual([]);
    expect(pulled.columnMappings).toBe(document.columnMappings);
  });
});

describe("push parts", () => {
  test.each([
    { name: "small body: one part naming every list", lists: { a: [1, 2], b: [], c: [3] }, size: 5, parts: [{ a: [1, 2], b: [], c: [3] }] },
    {
      name: "cut inside a list and across lists",
      lists: { a: [1, 2, 3], b: [4, 5], c: [] },
      size: 2,
      parts: [{ a: [1, 2], b: [], c: [] }, { a: [3], b: [4] }, { b: [5] }],
    },
    { name: "exactly full parts leave no empty one behind", lists: { a: [1, 2, 3, 4] }, size: 2, parts: [{ a: [1, 2] }, { a: [3, 4] }] },
    { name: "an empty body is still one part", lists: {}, size: 2, parts: [{}] },
  ])("$name", ({ lists, size, parts }) => {
    const cut = pushParts(lists as Record<string, unknown[]>, size);
    expect(cut).toEqual(parts);
    expect(cut.every((part) => Object.values(part).flat().length <= size)).toBe(true);
  });
});
