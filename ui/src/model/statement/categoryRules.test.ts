// @vitest-environment node
import { describe, expect, test } from "vitest";
import { compileRules, ruleProblem, RULE_TEXT_MAX_LENGTH } from "./categoryRules";
import type { StatementLine, StatementRule } from "./statement";

const rule = (fields: Partial<StatementRule>): StatementRule => ({
  id: "r",
  field: "any",
  match: "contains",
  text: "coffee",
  categoryId: "cat-cafe",
  order: 1,
  ...fields,
});
const line = (fields: Partial<StatementLine>): StatementLine => ({
  line: 1,
  date: "2024-03-05",
  amount: -3.5,
  description: "CARD COFFEE HOUSE",
  ...fields,
});

describe("a rule against a line", () => {
  test.each([
    { name: "contains, any case", rule: {}, line: {}, hit: true },
    { name: "contains misses", rule: { text: "tea" }, line: {}, hit: false },
    { name: "equals the whole text", rule: { match: "equals", text: "card coffee house" }, line: {}, hit: true },
    { name: "equals is not contains", rule: { match: "equals", text: "coffee" }, line: {}, hit: false },
    { name: "pattern", rule: { match: "pattern", text: "^card\\s+cof" }, line: {}, hit: true },
    { name: "pattern misses", rule: { match: "pattern", text: "^coffee" }, line: {}, hit: false },
    { name: "payee field reads only the payee", rule: { field: "payee" }, line: { payee: "Bakery" }, hit: false },
    { name: "payee field", rule: { field: "payee", text: "bak" }, line: { payee: "Bakery" }, hit: true },
    { name: "description field ignores the payee", rule: { field: "description", text: "bak" }, line: { payee: "Bakery" }, hit: false },
    { name: "any field reads the payee", rule: { text: "bak" }, line: { payee: "Bakery" }, hit: true },
    { name: "expense only, on an expense", rule: { sign: "expense" }, line: {}, hit: true },
    { name: "income only, on an expense", rule: { sign: "income" }, line: {}, hit: false },
    { name: "within the amount range", rule: { minAmount: 3, maxAmount: 4 }, line: {}, hit: true },
    { name: "the range's bounds count", rule: { minAmount: 3.5, maxAmount: 3.5 }, line: {}, hit: true },
    { name: "below the range", rule: { minAmount: 4 }, line: {}, hit: false },
    { name: "above the range", rule: { maxAmount: 3 }, line: { amount: 3.01 }, hit: false },
    { name: "Cyrillic in any case", rule: { text: "кофе" }, line: { description: "КОФЕЙНЯ: КОФЕ" }, hit: true },
    {
      name: "text past the read length is not read",
      rule: { text: "coffee" },
      line: { description: `${"x".repeat(600)}coffee` },
      hit: false,
    },
  ] as Array<{ name: string; rule: Partial<StatementRule>; line: Partial<StatementLine>; hit: boolean }>)("$name", (row) => {
    expect(compileRules([rule(row.rule)]).categoryOf(line(row.line))).toBe(row.hit ? "cat-cafe" : undefined);
  });
});

describe("rule lists", () => {
  test("the first rule in list order wins, whatever the array order", () => {
    const rules = [rule({ id: "late", order: 2, categoryId: "cat-late" }), rule({ id: "early", order: 1, categoryId: "cat-early" })];
    expect(compileRules(rules).categoryOf(line({}))).toBe("cat-early");
  });

  test("a rule naming a category that is gone is passed over", () => {
    const rules = [rule({ id: "gone", order: 1, categoryId: "cat-gone" }), rule({ id: "kept", order: 2 })];
    expect(compileRules(rules, (id) => id !== "cat-gone").categoryOf(line({}))).toBe("cat-cafe");
  });

  test.each([
    { name: "not a regular expression", fields: { match: "pattern", text: "([a-z" }, problem: "badPattern" },
    { name: "exponential backtracking", fields: { match: "pattern", text: "(a+)+$" }, problem: "slowPattern" },
    { name: "a repeated group of stars", fields: { match: "pattern", text: "(\\w*)*x" }, problem: "slowPattern" },
    { name: "empty text", fields: { text: "  " }, problem: "emptyText" },
    { name: "text too long", fields: { text: "a".repeat(RULE_TEXT_MAX_LENGTH + 1) }, problem: "textTooLong" },
    { name: "a reversed range", fields: { minAmount: 10, maxAmount: 1 }, problem: "badAmountRange" },
    { name: "a negative bound", fields: { minAmount: -1 }, problem: "badAmountRange" },
    { name: "a damaged rule from a sync", fields: { text: 5 as unknown as string }, problem: "emptyText" },
    { name: "no category", fields: { categoryId: "" }, problem: "noCategory" },
  ] as Array<{ name: string; fields: Partial<StatementRule>; problem: string }>)(
    "$name: reported, never thrown, the rest still apply",
    ({ fields, problem }) => {
      const broken = rule({ id: "broken", order: 1, categoryId: "cat-broken", ...fields });
      expect(ruleProblem(broken)).toBe(problem);
      const compiled = compileRules([broken, rule({ id: "good", order: 2 })]);
      expect(compiled.invalid.get("broken")).toBe(problem);
      expect(compiled.categoryOf(line({ description: "coffee aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!" }))).toBe("cat-cafe");
    },
  );

  test("a plain text with pattern characters is matched as text by contains and equals", () => {
    expect(compileRules([rule({ text: "(a+)+" })]).categoryOf(line({ description: "x (a+)+ y" }))).toBe("cat-cafe");
    expect(ruleProblem(rule({ match: "equals", text: "([" }))).toBeNull();
  });
});
