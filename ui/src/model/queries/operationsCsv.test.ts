// @vitest-environment node
import { describe, expect, test } from "vitest";
import type { Category, Goal, Transaction } from "../document";
import { amountCell, operationsCsv, textCell, type CsvTexts } from "./operationsCsv";

const TEXTS: CsvTexts = {
  headings: { date: "Date", type: "Type", amount: "Amount", category: "Category", note: "Note" },
  types: { income: "Income", expense: "Expense", saving: "Deposit", saving_withdrawal: "Withdrawal" },
};

describe("cells", () => {
  test.each([
    ["plain text", "Coffee", "Coffee"],
    ["a formula", '=HYPERLINK("x")', '"\'=HYPERLINK(""x"")"'],
    ["a plus", "+7 999", "'+7 999"],
    ["a minus in text", "-5 refund", "'-5 refund"],
    ["an at sign", "@SUM(A1)", "'@SUM(A1)"],
    ["a tab", "\tcmd", "'\tcmd"],
    ["a carriage return", "\r=1", '"\'\r=1"'],
    ["a comma", "Food, drinks", '"Food, drinks"'],
    ["a quote", 'the "best"', '"the ""best"""'],
    ["a line break", "two\nlines", '"two\nlines"'],
    ["a formula mark later on", "a=b", "a=b"],
    ["empty", "", ""],
  ])("%s", (_name, text, expected) => {
    expect(textCell(text)).toBe(expected);
  });

  test.each([
    ["expense", { type: "expense", amount: 12.5 }, "-12.50"],
    ["income", { type: "income", amount: 1500 }, "1500.00"],
    ["deposit to a goal", { type: "saving", amount: 0.1 + 0.2 }, "-0.30"],
    ["withdrawal from a goal", { type: "saving_withdrawal", amount: 40 }, "40.00"],
    ["amount stored as text", { type: "expense", amount: "7" }, "-7.00"],
    ["unreadable amount", { type: "expense", amount: "x" }, ""],
    ["zero", { type: "expense", amount: 0 }, "0.00"],
  ] as const)("%s amount", (_name, record, expected) => {
    expect(amountCell(record as Pick<Transaction, "type" | "amount">)).toBe(expected);
  });
});

describe("operations CSV", () => {
  const categories = [{ id: "cat-food", name: "Food, drinks", type: "expense", icon: "", color: "" }] as Category[];
  const goals = [{ id: "goal-car", name: "=Car" }] as Goal[];
  const records = [
    { id: "tx-1", type: "expense", amount: 12.5, categoryId: "cat-food", date: "2025-03-02", description: "-coffee" },
    { id: "tx-2", type: "saving", amount: 100, goalId: "goal-car", date: "2025-03-01", description: "" },
    { id: "tx-3", type: "income", amount: 1500, categoryId: "cat-gone", date: "2025-03-01", description: "Зарплата" },
  ] as Transaction[];

  test("writes a BOM, a heading row and one CRLF line per record in the list's order", () => {
    expect(operationsCsv(records, categories, goals, TEXTS)).toBe(
      "\uFEFFDate,Type,Amount,Category,Note\r\n" +
        '2025-03-02,Expense,-12.50,"Food, drinks",\'-coffee\r\n' +
        "2025-03-01,Deposit,-100.00,'=Car,\r\n" +
        "2025-03-01,Income,1500.00,,Зарплата\r\n",
    );
  });

  test("an empty list is the heading row alone", () => {
    expect(operationsCsv([], categories, goals, TEXTS)).toBe("\uFEFFDate,Type,Amount,Category,Note\r\n");
  });
});
