// @vitest-environment node
import { describe, expect, test } from "vitest";
import { completeDocument, serializeDocument, wasRepairedOnLoad, type ZembraDocument } from "../document";
import type { PreviewRow, StatementRule } from "../statement/statement";
import * as ops from "./index";
import type { Moment } from "./index";

function moment(): Moment {
  let counter = 0;
  return {
    timestamp: "2025-03-15T09:05:00.000Z",
    epochMs: 1,
    dateKey: "2025-03-15",
    time: "12:05",
    makeId: (prefix) => `${prefix}1-id${++counter}`,
    deviceId: "device-test",
  };
}

const base = (): ZembraDocument => ({
  settings: { initialBalance: 0, currency: "RUB" },
  transactions: [{ id: "tx-old", type: "expense", amount: 5, date: "2024-01-01", description: "" }],
  categories: [],
  goals: [],
  activities: [],
});
const row = (importId: string, date: string, amount: number, fields: Partial<PreviewRow> = {}): PreviewRow => ({
  line: { line: 1, date, amount, description: `line ${importId}`, note: importId === "b" ? "split: 1 + 2" : undefined },
  importId,
  state: "new",
  checked: true,
  ...fields,
});

describe("importing chosen rows", () => {
  const rows = [
    row("a", "2024-03-01", -10, { categoryId: "cat-x" }),
    row("b", "2024-03-03", 250),
    row("c", "2024-03-02", -1, { checked: false }),
  ];

  test("checked rows become transactions with their import ids, newest first, under one journal entry", () => {
    const before = base();
    const frozen = JSON.stringify(before);
    const result = ops.importStatement(before, rows, "Bank A", moment())!;
    const added = result.document.transactions.slice(0, 2);
    expect(added.map((t) => [t.importId, t.type, t.amount, t.date, t.categoryId])).toEqual([
      ["b", "income", 250, "2024-03-03", undefined],
      ["a", "expense", 10, "2024-03-01", "cat-x"],
    ]);
    expect(added[0].description).toBe("line b \u2014 split: 1 + 2");
    expect(result.document.transactions[2]).toBe(before.transactions[0]);
    expect(result.document.activities).toHaveLength(1);
    expect(result.document.activities[0]).toMatchObject({
      action: "statement_import",
      description: "Добавлено операций: 2 \u2022 Bank A",
      amount: 240,
      entityId: result.batch.id,
    });
    expect(result.batch.transactionIds).toEqual(added.map((t) => t.id));
    expect(new Set(result.batch.transactionIds).size).toBe(2);
    expect(JSON.stringify(before)).toBe(frozen);
  });

  test("a row whose import id is here already, or nothing checked, adds nothing", () => {
    const once = ops.importStatement(base(), rows, "", moment())!.document;
    expect(ops.importStatement(once, rows, "", moment())).toBeNull();
    expect(ops.importStatement(base(), [row("a", "2024-03-01", -1, { checked: false })], "", moment())).toBeNull();
  });

  test("undo takes out every transaction of the import, edited or not, and keeps no deleted import ids", () => {
    const { document, batch } = ops.importStatement(base(), rows, "", moment())!;
    const edited = {
      ...document,
      transactions: document.transactions.map((t) => (t.importId === "a" ? { ...t, categoryId: "cat-y" } : t)),
    };
    const undone = ops.undoStatementImport(edited, batch, moment())!;
    expect(undone.transactions.map((t) => t.id)).toEqual(["tx-old"]);
    expect(undone.deletedImports).toBeUndefined();
    expect(undone.activities[0]).toMatchObject({ action: "statement_import_undo", entityId: batch.id });
    expect(ops.undoStatementImport(undone, batch, moment())).toBeNull();
  });

  test("deleting an imported transaction keeps its import id once; a typed one keeps none", () => {
    const { document } = ops.importStatement(base(), rows, "", moment())!;
    const id = document.transactions.find((t) => t.importId === "a")!.id;
    const deleted = ops.deleteTransaction(document, id, moment());
    expect(deleted.deletedImports).toEqual([{ id: "a" }]);
    expect(ops.deleteTransaction(deleted, "tx-old", moment()).deletedImports).toBe(deleted.deletedImports);
  });
});

describe("rules and mappings", () => {
  const fields = { field: "any", match: "contains", text: "coffee", categoryId: "cat-cafe" } as const;
  const withRules = () => {
    let document = base();
    const at = moment();
    for (const text of ["a", "b", "c"]) document = ops.addStatementRule(document, { ...fields, text }, at);
    return document;
  };

  test("rules are added at the end, edited in place keeping their order, and deleted", () => {
    const document = withRules();
    const rules = document.statementRules!;
    expect(rules.map((rule) => [rule.text, rule.order])).toEqual([
      ["a", 1],
      ["b", 2],
      ["c", 3],
    ]);
    const edited = ops.updateStatementRule(document, { ...rules[1], text: "tea", order: 99 } as StatementRule)!;
    expect(edited.statementRules!.map((rule) => [rule.text, rule.order])).toEqual([
      ["a", 1],
      ["tea", 2],
      ["c", 3],
    ]);
    expect(ops.deleteStatementRule(edited, rules[0].id)!.statementRules!.map((rule) => rule.text)).toEqual(["tea", "c"]);
    expect(ops.deleteStatementRule(edited, "missing")).toBeNull();
    expect(ops.updateStatementRule(edited, { ...rules[0], id: "missing" })).toBeNull();
  });

  test("a reorder replaces only the rules whose place changed", () => {
    const document = withRules();
    const [a, b, c] = document.statementRules!;
    const moved = ops.reorderStatementRules(document, [b.id, a.id, c.id])!;
    expect(moved.statementRules!.map((rule) => [rule.text, rule.order])).toEqual([
      ["a", 2],
      ["b", 1],
      ["c", 3],
    ]);
    expect(moved.statementRules![2]).toBe(c);
    expect(ops.reorderStatementRules(document, [a.id, b.id, c.id])).toBeNull();
  });

  test("a mapping is saved once per header: saving the same header again replaces it", () => {
    const mapping = {
      name: "Bank A",
      headerFingerprint: "date|amount|text",
      delimiter: ";",
      quote: '"',
      hasHeader: true,
      encoding: "utf-8",
      dateColumn: 0,
      amountColumn: 1,
      dateOrder: "DMY",
      decimalMark: ",",
      flipSign: false,
    } as const;
    const once = ops.saveColumnMapping(base(), mapping, moment());
    const twice = ops.saveColumnMapping(once, { ...mapping, delimiter: "," }, moment());
    expect(twice.columnMappings).toHaveLength(1);
    expect(twice.columnMappings![0]).toMatchObject({ id: once.columnMappings![0].id, delimiter: "," });
  });
});

describe("column mappings the service would refuse", () => {
  const mapping = {
    name: "Bank A",
    headerFingerprint: "0123456789abcdef",
    delimiter: "\t",
    quote: "",
    hasHeader: false,
    encoding: "windows-1251",
    dateColumn: 0,
    debitColumn: 3,
    creditColumn: 4,
    dateOrder: "MDY",
    decimalMark: ".",
    flipSign: true,
  } as const;

  test.each([
    { name: "a well-formed one", change: {}, problem: null },
    { name: "a negative column", change: { debitColumn: -1 }, problem: "debitColumn" },
    { name: "a fractional column", change: { dateColumn: 1.5 }, problem: "dateColumn" },
    { name: "a column past the last one kept", change: { payeeColumn: 1001 }, problem: "payeeColumn" },
    { name: "an encoding name too long", change: { encoding: "x".repeat(21) }, problem: "encoding" },
    { name: "an unknown date order", change: { dateOrder: "DDMM" }, problem: "dateOrder" },
    { name: "an unknown decimal mark", change: { decimalMark: " " }, problem: "decimalMark" },
  ])("$name", ({ change, problem }) => {
    expect(ops.columnMappingProblem({ ...mapping, ...change } as typeof mapping)).toBe(problem);
  });

  test("a name made of a wide header is cut to what the service keeps, never inside a character", () => {
    const name = "😀".repeat(150);
    const saved = ops.saveColumnMapping(base(), { ...mapping, name }, moment()).columnMappings![0];
    expect(saved.name.length).toBeLessThanOrEqual(ops.MAPPING_NAME_MAX_LENGTH);
    expect(Array.from(saved.name).every((character) => character === "😀")).toBe(true);
  });
});

describe("loading documents with the import members", () => {
  test("members appended after the first ones keep their order, so the stored text counts as kept", () => {
    const stored = {
      ...base(),
      pendingDeletions: { transactions: [] },
      columnMappings: [{ id: "m" }],
      statementRules: [{ id: "r" }],
      deletedImports: [{ id: "x" }],
    };
    const loaded = completeDocument(JSON.parse(JSON.stringify(stored)));
    expect(Object.keys(loaded)).toEqual(Object.keys(stored));
    expect(wasRepairedOnLoad(loaded)).toBe(false);
    expect(serializeDocument(loaded)).toBe(serializeDocument(stored as unknown as ZembraDocument));
  });

  test("a damaged member is completed to records only, and an older document gains nothing", () => {
    const loaded = completeDocument({ ...base(), statementRules: [1, { id: "r" }, null], columnMappings: "x" });
    expect(loaded.statementRules).toEqual([{ id: "r" }]);
    expect(loaded.columnMappings).toEqual([]);
    expect(wasRepairedOnLoad(loaded)).toBe(true);
    expect(Object.keys(completeDocument(base()))).toEqual(["settings", "transactions", "categories", "goals", "activities"]);
  });
});
