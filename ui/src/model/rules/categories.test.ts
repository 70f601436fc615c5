// @vitest-environment node
import { describe, expect, test } from "vitest";
import type { Category } from "../document";
import { CATEGORY_COLORS, CATEGORY_ICONS, startColorOf, validateCategoryForm, type CategoryForm } from "./categories";

const EXISTING: Category[] = [
  { id: "cat-food", name: "Еда", type: "expense", icon: "restaurant", color: "#A8C7FA", monthlyLimit: 500, updatedAt: 1 },
  { id: "cat-pay", name: "Salary", type: "income", icon: "work", color: "#80D8FF", monthlyLimit: null, updatedAt: 1 },
];

const form = (fields: Partial<CategoryForm>): CategoryForm => ({
  name: "Кино",
  type: "expense",
  icon: "movie",
  color: "#C48BFA",
  limitText: "",
  ...fields,
});

describe("category editor form", () => {
  test.each([
    { name: "empty name", input: { name: "" }, error: "emptyName" },
    { name: "only spaces", input: { name: "   \t " }, error: "emptyName" },
    { name: "500 characters", input: { name: "я".repeat(500) }, error: "nameTooLong" },
    { name: "another category's name in another case", input: { name: " еДа " }, error: "duplicateName" },
    { name: "an income category's name for an expense one", input: { name: "salary" }, error: "duplicateName" },
    { name: "negative limit", input: { limitText: "-5" }, error: "invalidLimit" },
    { name: "limit of letters", input: { limitText: "lots" }, error: "invalidLimit" },
    { name: "a lone comma as the limit", input: { limitText: "," }, error: "invalidLimit" },
    { name: "huge limit", input: { limitText: "1000000000000000" }, error: "limitTooLarge" },
    { name: "limit with an exponent", input: { limitText: "1e309" }, error: "invalidLimit" },
  ])("refuses $name", ({ input, error }) => {
    expect(validateCategoryForm(form(input), EXISTING)).toEqual({ ok: false, error });
  });

  test.each([
    { name: "trimmed name, limit kept", input: { name: "  Кино ", limitText: "1 200,5" }, limit: 1200.5 },
    { name: "limit 0 means no limit", input: { limitText: "0,00" }, limit: null },
    { name: "blank limit field means no limit", input: { limitText: "  " }, limit: null },
    { name: "an income category never keeps a limit, even a bad one", input: { type: "income" as const, limitText: "," }, limit: null },
    { name: "100 characters is still a name", input: { name: "a".repeat(100) }, limit: null },
  ])("accepts $name", ({ input, limit }) => {
    const result = validateCategoryForm(form(input), EXISTING);
    expect(result.ok).toBe(true);
    if (result.ok) {
      expect(result.fields.monthlyLimit).toBe(limit);
      expect(result.fields.name).toBe((input.name ?? "Кино").trim());
    }
  });

  test("a category may keep its own name when it is edited", () => {
    expect(validateCategoryForm(form({ name: "ЕДА" }), EXISTING, "cat-food").ok).toBe(true);
  });
});

test("the pickers offer 45 icons and 37 colours, new categories start on the type's colour", () => {
  expect(CATEGORY_ICONS).toHaveLength(45);
  expect(new Set(CATEGORY_ICONS).size).toBe(45);
  expect([CATEGORY_ICONS[0], CATEGORY_ICONS.at(-1)]).toEqual(["shopping_basket", "category"]);
  expect(CATEGORY_COLORS).toHaveLength(37);
  expect(new Set(CATEGORY_COLORS).size).toBe(37);
  expect([startColorOf("expense"), startColorOf("income")]).toEqual(["#A8C7FA", "#80D8FF"]);
});
