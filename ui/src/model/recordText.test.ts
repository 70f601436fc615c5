import { describe, expect, test } from "vitest";
import {
  applyChangesToParts,
  assembleDocumentText,
  documentParts,
  elementPart,
  memberText,
  REFUSED_PREFIX,
  type DocumentChange,
  type MemberPart,
} from "./recordText";

const transaction = { id: "tx-1700000000000-abcde", type: "expense", amount: 12.5, categoryId: "cat-1", date: "2026-12-01" };

describe("assembleDocumentText", () => {
  test.each([
    { name: "an object without members", document: {} },
    {
      name: "empty collections",
      document: { settings: { initialBalance: 0, currency: "RUB" }, transactions: [], categories: [], goals: [], activities: [] },
    },
    {
      name: "Cyrillic and emoji",
      document: { settings: { currency: "₽" }, transactions: [{ ...transaction, description: 'Кофе ☕ и 🥐, "кавычки" \\ \n перевод' }] },
    },
    {
      name: "awkward numbers",
      document: {
        settings: { initialBalance: 0.1 + 0.2 },
        transactions: [
          { id: "a", amount: 1e21 },
          { id: "b", amount: 5e-7 },
          { id: "c", amount: -0 },
          { id: "d", amount: 123456789.123 },
        ],
      },
    },
    {
      name: "records whose keys come in another order",
      document: {
        goals: [
          { name: "Car", id: "goal-2", targetAmount: 1 },
          { id: "goal-1", targetAmount: 2, name: "Home" },
        ],
      },
    },
    {
      name: "optional fields absent or undefined",
      document: {
        settings: { currency: "RUB", pinCode: undefined, createdAt: undefined },
        transactions: [{ id: "x", description: undefined, amount: 1 }],
        plannedExpenses: undefined,
      },
    },
    {
      name: "nested values and null",
      document: {
        settings: { nested: { deep: [1, { two: [] }, {}] }, pinCode: null },
        activities: [{ id: "act-1", amount: -3 }, null, 7, "text", [], {}],
      },
    },
    {
      name: "members in the document's own order",
      document: { activities: [{ id: "act-1" }], settings: { currency: "USD" }, transactions: [transaction] },
    },
  ])("$name", ({ document }) => {
    expect(assembleDocumentText(documentParts(document))).toBe(JSON.stringify(document, null, 2));
  });

  test("changing one element's part gives the document with that record changed", () => {
    const before = { settings: { currency: "RUB" }, transactions: [transaction, { ...transaction, id: "tx-2" }] };
    const after = { ...before, transactions: [before.transactions[0], { ...before.transactions[1], amount: 99.99 }] };
    const parts = documentParts(before);
    const list = parts[1] as Extract<MemberPart, { elements: unknown }>;
    list.elements[1] = elementPart(after.transactions[1]);
    expect(assembleDocumentText(parts)).toBe(JSON.stringify(after, null, 2));
  });
});

describe("parts", () => {
  test("elements are filed under their own string id, or none", () => {
    expect(documentParts({ list: [{ id: "a" }, { id: 5 }, { name: "x" }, 3] })).toEqual([
      {
        key: "list",
        elements: [
          { id: "a", text: '{\n      "id": "a"\n    }' },
          { id: "", text: '{\n      "id": 5\n    }' },
          { id: "", text: '{\n      "name": "x"\n    }' },
          { id: "", text: "3" },
        ],
      },
    ]);
  });

  test("a member JSON leaves out has no text", () => {
    expect(memberText(undefined)).toBeUndefined();
    expect(memberText(() => 1)).toBeUndefined();
    expect(memberText({ a: [1] })).toBe('{\n    "a": [\n      1\n    ]\n  }');
  });
});

describe("applyChangesToParts", () => {
  const record = (id: string, amount = 1) => ({ id, amount });
  const base = { settings: { currency: "RUB" }, transactions: [record("a"), record("b"), record("c")] };
  const put = (id: string, index: number, amount = 1) => ({ ...elementPart(record(id, amount)), index });

  test.each([
    {
      name: "insert at the head and the end",
      changes: [{ list: "transactions", remove: [], put: [put("z", 4), put("n", 0)] }],
      expected: { ...base, transactions: [record("n"), ...base.transactions, record("z")] },
    },
    {
      name: "remove, then insert where it was",
      changes: [{ list: "transactions", remove: ["b"], put: [put("n", 1)] }],
      expected: { ...base, transactions: [record("a"), record("n"), record("c")] },
    },
    {
      name: "change in place",
      changes: [{ list: "transactions", remove: ["a"], put: [put("c", 1, 5)] }],
      expected: { ...base, transactions: [record("b"), record("c", 5)] },
    },
    {
      name: "new member and new list at the end",
      changes: [
        { member: "pin", text: '"1234"' },
        { list: "goals", remove: [], put: [put("g", 0)] },
      ],
      expected: { ...base, pin: "1234", goals: [record("g")] },
    },
    {
      name: "member set in place",
      changes: [{ member: "settings", text: memberText({ currency: "USD" })! }],
      expected: { ...base, settings: { currency: "USD" } },
    },
    {
      name: "whole list replaced",
      changes: [{ list: "transactions", replace: [elementPart(record("c")), elementPart(record("a"))] }],
      expected: { ...base, transactions: [record("c"), record("a")] },
    },
  ])("$name", ({ changes, expected }) => {
    expect(assembleDocumentText(applyChangesToParts(documentParts(base), changes))).toBe(JSON.stringify(expected, null, 2));
  });

  test.each([
    { name: "unknown id removed", change: { list: "transactions", remove: ["nope"], put: [] }, reason: 'no element "nope"' },
    { name: "index out of range", change: { list: "transactions", remove: [], put: [put("n", 4)] }, reason: "index 4 is out of range" },
    {
      name: "known id at the wrong index",
      change: { list: "transactions", remove: [], put: [put("a", 2)] },
      reason: 'element "a" of "transactions" is not at index 2',
    },
    { name: "same id put twice", change: { list: "transactions", remove: [], put: [put("n", 0), put("n", 1)] }, reason: "put twice" },
    { name: "a member treated as a list", change: { list: "settings", remove: [], put: [] }, reason: '"settings" is not a list' },
    {
      name: "duplicate ids in a replacement",
      change: { list: "goals", replace: [elementPart(record("g")), elementPart(record("g"))] },
      reason: "duplicate element ids",
    },
  ])("refuses $name and changes nothing", ({ change, reason }) => {
    const parts = documentParts(base);
    const before = JSON.stringify(parts);
    expect(() => applyChangesToParts(parts, [{ member: "extra", text: "1" }, change as DocumentChange])).toThrow(REFUSED_PREFIX);
    expect(() => applyChangesToParts(parts, [change as DocumentChange])).toThrow(reason);
    expect(JSON.stringify(parts)).toBe(before);
  });

  test("an id two elements share cannot be changed by id", () => {
    const parts = documentParts({ transactions: [record("a"), record("a")] });
    expect(() => applyChangesToParts(parts, [{ list: "transactions", remove: ["a"], put: [] }])).toThrow("more than once");
  });
});
