import { describe, expect, it, test } from "vitest";
import {
  completeDocument,
  completeWithoutJournal,
  makeFreshDocument,
  makeId,
  makeStartingDocument,
  serializeDocument,
  wasRepairedOnLoad,
  withLaterJournal,
  type Transaction,
  type ZembraDocument,
} from "./document";

const smallDocument: ZembraDocument = {
  settings: { initialBalance: 0, currency: "RUB", createdAt: "2025-03-01T09:15:00.000Z", pinCode: undefined },
  transactions: [
    {
      id: "tx-1740820500000-a1b2c",
      type: "expense",
      amount: 12.5,
      categoryId: undefined,
      date: "2025-03-01",
      description: "Кофе «Утро»",
      createdAt: "2025-03-01T09:15:00.000Z",
    },
  ],
  categories: [],
  goals: [],
  activities: [],
};

const smallDocumentText = `{
  "settings": {
    "initialBalance": 0,
    "currency": "RUB",
    "createdAt": "2025-03-01T09:15:00.000Z"
  },
  "transactions": [
    {
      "id": "tx-1740820500000-a1b2c",
      "type": "expense",
      "amount": 12.5,
      "date": "2025-03-01",
      "description": "Кофе «Утро»",
      "createdAt": "2025-03-01T09:15:00.000Z"
    }
  ],
  "categories": [],
  "goals": [],
  "activities": []
}`;

function manyTransactions(count: number): Transaction[] {
  return Array.from({ length: count }, (_, index) => ({
    id: `tx-${1700000000000 + index}-abcde`,
    type: index % 3 === 0 ? "income" : "expense",
    amount: ((index * 37) % 1000) + 0.01,
    ...(index % 2 === 0 ? { categoryId: `cat-${index % 7}` } : {}),
    date: "2024-05-17",
    description: index % 5 === 0 ? 'Продукты\n"ночью"' : "",
    createdAt: "2024-05-17T10:00:00.000Z",
  }));
}

describe("makeId", () => {
  it("joins the prefix, the milliseconds and five base-36 characters", () => {
    expect(makeId("tx-goal-complete-", 1735689600123)).toMatch(/^tx-goal-complete-1735689600123-[0-9a-z]{5}$/);
  });

  it("uses the current time by default and differs between calls", () => {
    const before = Date.now();
    const ids = Array.from({ length: 50 }, () => makeId("cat-"));
    for (const id of ids) {
      const [, ms] = /^cat-(\d+)-[0-9a-z]{5}$/.exec(id) ?? [];
      expect(Number(ms)).toBeGreaterThanOrEqual(before);
    }
    expect(new Set(ids).size).toBe(ids.length);
  });
});

describe("default documents", () => {
  const now = new Date("2025-01-02T03:04:05.678Z");

  test.each([
    ["a number", 250, 250],
    ["numeric text", "12.5", 12.5],
    ["text that is no number", "abc", 0],
    ["nothing", undefined, 0],
  ])("starting document converts %s as initial balance", (_, given, expected) => {
    expect(makeStartingDocument("USD", given, now)).toEqual({
      settings: { initialBalance: expected, currency: "USD", createdAt: "2025-01-02T03:04:05.678Z" },
      transactions: [],
      categories: [],
      goals: [],
      activities: [],
    });
  });

  it("fresh document holds the rouble symbol and no planned payments key", () => {
    const fresh = makeFreshDocument(now);
    expect(fresh.settings).toEqual({ initialBalance: 0, currency: "₽", createdAt: "2025-01-02T03:04:05.678Z" });
    expect("plannedExpenses" in fresh).toBe(false);
  });
});

describe("serializeDocument", () => {
  it("writes two-space JSON with non-ASCII as itself, absent optionals left out and no final newline", () => {
    expect(serializeDocument(smallDocument)).toBe(smallDocumentText);
  });

  test.each([
    ["an empty object", {}],
    [
      "a document with planned payments and unknown nesting",
      {
        settings: { initialBalance: 1e21, currency: "€", nested: { list: [1, [2, {}]] } },
        transactions: [null, 5, "text", [1, 2], { a: undefined }, { b: { c: [] } }, undefined],
        plannedExpenses: [{ id: "plan-1", title: "", amount: 0.1 + 0.2, date: "", createdAt: "x" }],
        activities: [],
        extra: undefined,
      },
    ],
    ["surrogates and control characters", { transactions: [{ description: "\u2028\ud800\t😀" }] }],
  ])("matches JSON.stringify for %s", (_, document) => {
    const text = serializeDocument(document as unknown as ZembraDocument);
    expect(text).toBe(JSON.stringify(document, null, 2));
  });

  it("stays identical to JSON.stringify across saves with records replaced, changed in place and reordered", () => {
    const document: ZembraDocument = { ...makeFreshDocument(new Date(0)), transactions: manyTransactions(300) };
    expect(serializeDocument(document)).toBe(JSON.stringify(document, null, 2));

    document.transactions[3] = { ...document.transactions[3], amount: 42 };
    document.transactions[4].amount = 43;
    delete document.transactions[6].categoryId;
    document.transactions[8].categoryId = "cat-new";
    const moved = document.transactions[10] as unknown as Record<string, unknown>;
    const { id } = moved;
    delete moved.id;
    moved.id = id;
    document.transactions.reverse();

    expect(serializeDocument(document)).toBe(JSON.stringify(document, null, 2));
  });

  it("writes a loaded document without planned payments back without that key", () => {
    const loaded = completeDocument(
      JSON.parse('{"settings":{"initialBalance":0,"currency":"RUB"},"transactions":[],"categories":[],"goals":[]}'),
    );
    expect(serializeDocument(loaded)).toBe(
      '{\n  "settings": {\n    "initialBalance": 0,\n    "currency": "RUB"\n  },\n  "transactions": [],\n  "categories": [],\n  "goals": [],\n  "activities": []\n}',
    );
  });
});

describe("wasRepairedOnLoad", () => {
  const stored = {
    settings: { initialBalance: 5, currency: "RUB" },
    transactions: [{ id: "tx-1" }],
    categories: [],
    goals: [],
    activities: [],
  };
  test.each<[string, unknown, boolean]>([
    ["a document as the page writes it", stored, false],
    [
      "one with planned payments",
      { settings: stored.settings, transactions: [], categories: [], goals: [], plannedExpenses: [{ id: "plan-1" }], activities: [] },
      false,
    ],
    ["settings completed", { ...stored, settings: { currency: "RUB" } }, true],
    ["a balance stored as text", { ...stored, settings: { initialBalance: "5", currency: "RUB" } }, true],
    ["a stray element dropped", { ...stored, transactions: [{ id: "tx-1" }, 7] }, true],
    ["a collection that is not a list", { ...stored, goals: {} }, true],
    ["members in another order", (({ transactions, ...rest }) => ({ ...rest, transactions }))(stored), true],
    ["an unknown member", { ...stored, extra: 1 }, true],
    ["planned payments as null", { ...stored, plannedExpenses: null }, true],
    ["a collection missing", (({ goals: _, ...rest }) => rest)(stored), true],
  ])("%s", (_, parsed, repaired) => {
    expect(wasRepairedOnLoad(completeDocument(parsed))).toBe(repaired);
  });
});

describe("a journal read after the rest of the document", () => {
  const stored = { settings: { initialBalance: 5, currency: "RUB" }, transactions: [], categories: [], goals: [], activities: [] };
  const { activities: _, ...rest } = stored;

  test.each<[string, number, boolean]>([
    ["put back at its place, the document is its stored text", 4, false],
    ["put elsewhere, it is not", 1, true],
  ])("%s", (_, place, repaired) => {
    const document = completeWithoutJournal(rest, place);
    expect(document.activities).toEqual([]);
    expect(wasRepairedOnLoad(document)).toBe(repaired);
  });

  const entry = (id: string) => ({ id, action: "goal_create", title: "t", timestamp: "2025-01-01T00:00:00.000Z" });
  const opened = { ...completeWithoutJournal(rest, 4), activities: [entry("act-new")] } as ZembraDocument;
  test.each<[string, unknown, string[], boolean]>([
    [
      "the later entries follow the ones made since",
      { activities: [entry("act-2"), entry("act-1")] },
      ["act-new", "act-2", "act-1"],
      false,
    ],
    [
      "a journal read again whole holds those made since: not repeated",
      { activities: [entry("act-new"), entry("act-1")] },
      ["act-new", "act-1"],
      false,
    ],
    ["a stray element is dropped, and the document saved whole", { activities: [entry("act-1"), 7] }, ["act-new", "act-1"], true],
    ["a document without the list brings nothing", {}, ["act-new"], false],
    ["a later part that is no document brings nothing and is saved whole", [1], ["act-new"], true],
  ])("%s", (_, later, ids, repaired) => {
    const joined = withLaterJournal(opened, later);
    expect(joined.activities.map((activity) => activity.id)).toEqual(ids);
    expect(wasRepairedOnLoad(joined)).toBe(repaired);
  });
});

describe("completeDocument", () => {
  test.each([
    ["not an object", "text", { transactions: [], categories: [], goals: [], activities: [] }],
    ["null", null, { transactions: [], categories: [], goals: [], activities: [] }],
    [
      "only settings",
      { settings: { initialBalance: 5, currency: "$" } },
      { settings: { initialBalance: 5, currency: "$" }, transactions: [], categories: [], goals: [], activities: [] },
    ],
    [
      "settings lacking balance and currency",
      { settings: { createdAt: "1700000000" } },
      {
        settings: { createdAt: "1700000000", initialBalance: 0, currency: "RUB" },
        transactions: [],
        categories: [],
        goals: [],
        activities: [],
      },
    ],
    [
      "a balance stored as text",
      { settings: { initialBalance: "100.5", currency: "RUB" } },
      { settings: { initialBalance: 100.5, currency: "RUB" }, transactions: [], categories: [], goals: [], activities: [] },
    ],
    [
      "collections of the wrong type and stray elements",
      { settings: "x", transactions: {}, goals: [null, 3, { id: "goal-1" }], plannedExpenses: "no" },
      { transactions: [], categories: [], goals: [{ id: "goal-1" }], plannedExpenses: [], activities: [] },
    ],
    [
      "unknown top-level keys",
      { theme: "dark", activities: [{ id: "act-1" }] },
      { transactions: [], categories: [], goals: [], activities: [{ id: "act-1" }] },
    ],
  ])("completes %s without inventing records", (_, parsed, expected) => {
    expect(completeDocument(parsed)).toEqual(expected);
  });

  it("keeps present records as the same objects and does not add planned payments", () => {
    const transaction = { id: "tx-1-aaaaa", type: "income", amount: 1, date: "2025-01-01" };
    const parsed = { settings: { initialBalance: 0, currency: "RUB" }, transactions: [transaction], categories: [], goals: [] };
    const completed = completeDocument(parsed);
    expect(completed.transactions[0]).toBe(transaction);
    expect("plannedExpenses" in completed).toBe(false);
    expect(completed.activities).toEqual([]);
  });
});
