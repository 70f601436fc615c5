// @vitest-environment node
import { describe, expect, test } from "vitest";
import type { Category, Transaction, ZembraDocument } from "../document";
import { importIds } from "./importIdentity";
import { previewStatement, similarDescriptions } from "./matching";
import type { StatementLine, StatementRule } from "./statement";

const SOURCE = "Bank A";
type Document = Pick<ZembraDocument, "transactions" | "categories" | "deletedImports">;

const categories: Category[] = [
  { id: "cat-cafe", name: "Cafe", type: "expense", icon: "", color: "", updatedAt: 1 },
  { id: "cat-pay", name: "Salary", type: "income", icon: "", color: "", updatedAt: 1 },
  { id: "cat-pay-out", name: "Salary", type: "expense", icon: "", color: "", updatedAt: 1 },
];
const line = (n: number, fields: Partial<StatementLine> = {}): StatementLine => ({
  line: n,
  date: "2024-03-05",
  amount: -3.5,
  description: "Coffee House",
  ...fields,
});
const tx = (id: string, fields: Partial<Transaction> = {}): Transaction => ({
  id,
  type: "expense",
  amount: 3.5,
  date: "2024-03-05",
  description: "Coffee House",
  ...fields,
});
const doc = (transactions: Transaction[], deletedImports: string[] = []): Document => ({
  transactions,
  categories,
  deletedImports: deletedImports.map((id) => ({ id })),
});
/** A transaction as an earlier import of these lines made it. */
const imported = (lines: StatementLine[], index: number, id: string): Transaction => {
  const source = lines[index];
  return tx(id, {
    date: source.date,
    amount: Math.abs(source.amount),
    type: source.amount > 0 ? "income" : "expense",
    description: "edited",
    importId: importIds(lines, SOURCE)[index],
  });
};
const states = (lines: StatementLine[], document: Document) =>
  previewStatement(lines, document, SOURCE, []).map((row) => [row.state, row.matchId ?? null, row.checked]);

describe("preview states", () => {
  const coffees = [line(1), line(2)];
  test.each([
    { name: "nothing here: new and checked", lines: [line(1)], document: doc([]), expected: [["new", null, true]] },
    {
      name: "same day, amount and description: already here",
      lines: [line(1)],
      document: doc([tx("t1", { description: " coffee  house" })]),
      expected: [["exact", "t1", false]],
    },
    {
      name: "two identical coffees against one here: one matches, the other imports",
      lines: coffees,
      document: doc([tx("t1")]),
      expected: [
        ["exact", "t1", false],
        ["new", null, true],
      ],
    },
    {
      name: "two identical coffees, both here",
      lines: coffees,
      document: doc([tx("t1"), tx("t2")]),
      expected: [
        ["exact", "t1", false],
        ["exact", "t2", false],
      ],
    },
    {
      name: "an imported record is found by its import id even when edited since",
      lines: coffees,
      document: doc([imported(coffees, 1, "t-second")]),
      // The id claims the record first, so the other coffee does not take it by day and amount.
      expected: [
        ["new", null, true],
        ["exact", "t-second", false],
      ],
    },
    {
      name: "a record deleted after its import does not come back",
      lines: coffees,
      document: doc([], [importIds(coffees, SOURCE)[0]]),
      expected: [
        ["exact", null, false],
        ["new", null, true],
      ],
    },
    {
      name: "a typed record without description two days off: possibly here",
      lines: [line(1)],
      document: doc([tx("t1", { date: "2024-03-03", description: "" })]),
      expected: [["possible", "t1", false]],
    },
    {
      name: "a similar description across a month end",
      lines: [line(1, { date: "2024-03-01" })],
      document: doc([tx("t1", { date: "2024-02-28", description: "coffee" })]),
      expected: [["possible", "t1", false]],
    },
    {
      name: "four days off is too far",
      lines: [line(1)],
      document: doc([tx("t1", { date: "2024-03-01", description: "" })]),
      expected: [["new", null, true]],
    },
    {
      name: "another description",
      lines: [line(1)],
      document: doc([tx("t1", { description: "Petrol station" })]),
      expected: [["new", null, true]],
    },
    {
      name: "income does not match an expense of the same size",
      lines: [line(1, { amount: 3.5 })],
      document: doc([tx("t1")]),
      expected: [["new", null, true]],
    },
    {
      name: "the nearest day is preferred among possible records",
      lines: [line(1)],
      document: doc([tx("far", { date: "2024-03-08", description: "" }), tx("near", { date: "2024-03-04", description: "" })]),
      expected: [["possible", "near", false]],
    },
  ])("$name", ({ lines, document, expected }) => {
    expect(states(lines, document)).toEqual(expected);
  });

  test("overlapping statements: the second import adds only the lines the first did not have", () => {
    const january = [
      line(1, { date: "2024-01-30" }),
      line(2, { date: "2024-01-31", amount: -12 }),
      line(3, { date: "2024-01-31", amount: -12 }),
    ];
    const overlap = [...january.slice(1), line(4, { date: "2024-02-01", amount: -7 })];
    const afterFirst = doc(january.map((_, index) => imported(january, index, `t${index}`)));
    expect(states(overlap, afterFirst)).toEqual([
      ["exact", "t1", false],
      ["exact", "t2", false],
      ["new", null, true],
    ]);
  });

  test("each record answers for one line at most, across all three kinds of match", () => {
    const lines = Array.from({ length: 6 }, (_, index) => line(index + 1));
    const document = doc([tx("a"), tx("b", { date: "2024-03-06", description: "" }), imported(lines, 5, "c")]);
    const rows = previewStatement(lines, document, SOURCE, []);
    const matched = rows.flatMap((row) => (row.matchId ? [row.matchId] : []));
    expect(matched.sort()).toEqual(["a", "b", "c"]);
    expect(rows.filter((row) => row.state === "new")).toHaveLength(3);
  });
});

describe("categories in the preview", () => {
  const rules: StatementRule[] = [{ id: "r1", field: "any", match: "contains", text: "coffee", categoryId: "cat-cafe", order: 1 }];
  test.each([
    { name: "a rule decides first", line: { category: "Salary" }, rules, expected: "cat-cafe" },
    {
      name: "else the file's own name, in the expense list for money out",
      line: { description: "x", category: " salary " },
      rules,
      expected: "cat-pay-out",
    },
    {
      name: "and in the income list for money in",
      line: { description: "x", amount: 100, category: "Salary" },
      rules,
      expected: "cat-pay",
    },
    { name: "a name with no category stays without one", line: { description: "x", category: "Unknown" }, rules, expected: undefined },
    { name: "a rule whose category is gone gives none", line: {}, rules: [{ ...rules[0], categoryId: "cat-gone" }], expected: undefined },
  ])("$name", (row) => {
    expect(previewStatement([line(1, row.line)], doc([]), SOURCE, row.rules)[0].categoryId).toBe(row.expected);
  });
});

test.each([
  ["", "anything", true],
  ["coffee house", "card 1234 coffee house london", true],
  ["starbucks", "STARBUCKS 123".toLowerCase(), true],
  ["petrol station", "coffee house", false],
  ["the car", "the cat", false],
])("similar descriptions: %j and %j → %s", (a, b, similar) => {
  expect(similarDescriptions(a, b)).toBe(similar);
});
