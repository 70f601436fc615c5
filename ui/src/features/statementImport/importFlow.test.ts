// @vitest-environment node
import { describe, expect, test } from "vitest";
import type { ColumnMapping, PreviewRow } from "../../model/statement/statement";
import { columnRoles, mappingFromRoles, withRole, withRowCategory, withRowChecked, type ColumnRoleChoice } from "./importFlow";

const CSV = { header: ["Date", "Out", "In", "Text", "Amount"], delimiter: ";", quote: '"', hasHeader: true };
const BASE: ColumnMapping = {
  id: "map-1",
  name: "My bank",
  headerFingerprint: "fp",
  delimiter: ";",
  quote: '"',
  hasHeader: true,
  encoding: "utf-8",
  dateColumn: 0,
  amountColumn: 4,
  descriptionColumn: 3,
  dateOrder: "DMY",
  decimalMark: ",",
  flipSign: true,
};
/** One role set on a mapping, as a select in the flow sets it. */
const mappingWithRoles = (mapping: ColumnMapping | null, csv: typeof CSV, column: number, role: ColumnRoleChoice, encoding: string) =>
  mappingFromRoles(mapping, csv, withRole(columnRoles(mapping), column, role), encoding);

describe("column roles", () => {
  test.each<[string, number, ColumnRoleChoice, Record<number, string> | null]>([
    ["a description moved to another column leaves its old one", 2, "description", { 0: "date", 4: "amount", 2: "description" }],
    ["money out replaces the single amount column", 1, "debit", { 0: "date", 1: "debit", 3: "description" }],
    ["the date moved keeps one date column", 3, "date", { 3: "date", 4: "amount" }],
    ["no date column left", 0, "none", null],
    ["no money column left", 4, "none", null],
    ["a payee added", 2, "payee", { 0: "date", 2: "payee", 3: "description", 4: "amount" }],
  ])("%s", (_name, column, role, expected) => {
    const next = mappingWithRoles(BASE, CSV, column, role, "utf-8");
    expect(next && columnRoles(next)).toEqual(expected);
  });

  test("separate money in and out replace a single amount, and the layout keeps its name, order and sign flip", () => {
    const withOut = mappingWithRoles(BASE, CSV, 1, "debit", "windows-1251")!;
    const both = mappingWithRoles(withOut, CSV, 2, "credit", "windows-1251")!;
    expect(both).toMatchObject({
      id: "map-1",
      name: "My bank",
      dateOrder: "DMY",
      flipSign: true,
      encoding: "windows-1251",
      debitColumn: 1,
      creditColumn: 2,
    });
    expect("amountColumn" in both).toBe(false);
    expect(columnRoles(mappingWithRoles(both, CSV, 4, "amount", "utf-8"))).toEqual({ 0: "date", 3: "description", 4: "amount" });
  });

  test("a first layout is built column by column when the file had none", () => {
    const dated = withRole({}, 0, "date");
    expect(mappingFromRoles(null, CSV, dated, "utf-8")).toBeNull();
    const made = mappingFromRoles(null, CSV, withRole(dated, 4, "amount"), "koi8-r")!;
    expect(columnRoles(made)).toEqual({ 0: "date", 4: "amount" });
    expect(made).toMatchObject({ delimiter: ";", hasHeader: true, encoding: "koi8-r", flipSign: false });
  });
});

describe("preview choices", () => {
  const row = (line: number): PreviewRow => ({
    line: { line, date: "2025-03-01", amount: -1, description: "x" },
    importId: `id-${line}`,
    state: "new",
    categoryId: "cat-a",
    checked: true,
  });

  test("change one row into new arrays and leave the given rows as they were", () => {
    const rows = [row(1), row(2)];
    const unchecked = withRowChecked(rows, 1, false);
    expect(unchecked.map((each) => each.checked)).toEqual([true, false]);
    expect(rows[1].checked).toBe(true);
    const cleared = withRowCategory(unchecked, 0, undefined);
    expect("categoryId" in cleared[0]).toBe(false);
    expect(cleared[1]).toBe(unchecked[1]);
    expect(rows[0].categoryId).toBe("cat-a");
  });
});
