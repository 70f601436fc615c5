// @vitest-environment node
import { describe, expect, test } from "vitest";
import { importIds } from "./importIdentity";
import type { StatementLine } from "./statement";

const line = (fields: Partial<StatementLine>): StatementLine => ({
  line: 1,
  date: "2024-03-05",
  amount: -3.5,
  description: "Coffee",
  ...fields,
});
const idOf = (fields: Partial<StatementLine>, source = "Bank A") => importIds([line(fields)], source)[0];

describe("import ids", () => {
  test.each([
    { name: "the same line from another read of the file", a: {}, b: { line: 40 }, same: true },
    { name: "case and spacing of the description", a: { description: "Coffee  Shop" }, b: { description: " coffee shop" }, same: true },
    { name: "an amount written with float noise", a: { amount: -0.3 }, b: { amount: -(0.1 + 0.2) }, same: true },
    { name: "another day", a: {}, b: { date: "2024-03-06" }, same: false },
    { name: "another amount", a: {}, b: { amount: -3.51 }, same: false },
    { name: "the other direction", a: {}, b: { amount: 3.5 }, same: false },
    { name: "another description", a: {}, b: { description: "Tea" }, same: false },
    {
      name: "the bank's id decides over the text",
      a: { externalId: "F1", description: "x" },
      b: { externalId: "F1", description: "y", amount: 9 },
      same: true,
    },
    { name: "two bank ids", a: { externalId: "F1" }, b: { externalId: "F2" }, same: false },
  ])("$name", ({ a, b, same }) => {
    expect(idOf(a) === idOf(b)).toBe(same);
  });

  test("one bank's id never stands for another bank's line", () => {
    expect(idOf({ externalId: "1001" }, "Bank A")).not.toBe(idOf({ externalId: "1001" }, "Bank B"));
    expect(idOf({}, "Bank A")).not.toBe(idOf({}, "Bank B"));
  });

  test("identical lines get one id each, numbered the same way on every read", () => {
    const coffees = [line({ line: 1 }), line({ line: 2 }), line({ line: 3, description: "Tea" }), line({ line: 4 })];
    const ids = importIds(coffees, "Bank A");
    expect(new Set(ids).size).toBe(4);
    expect(importIds(coffees, "bank a")).toEqual(ids);
    // An overlapping statement listing the first two coffees again names them alike.
    expect(importIds(coffees.slice(0, 2), "Bank A")).toEqual(ids.slice(0, 2));
  });

  test("a bank id repeated in one file still gives two transactions", () => {
    const ids = importIds([line({ externalId: "F1" }), line({ externalId: "F1" })], "Bank A");
    expect(ids[0]).not.toBe(ids[1]);
  });

  test("ids stay short whatever the bank's id and source", () => {
    const ids = importIds([line({ externalId: "X".repeat(300) }), line({ description: "d".repeat(5000) })], "S".repeat(300));
    for (const id of ids) expect(id.length).toBeLessThanOrEqual(120);
    expect(ids[0]).not.toBe(importIds([line({ externalId: "X".repeat(299) + "Y" })], "S".repeat(300))[0]);
  });
});
