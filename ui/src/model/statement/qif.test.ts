// @vitest-environment node
import { describe, expect, test } from "vitest";
import { readQif } from "./qif";

describe("QIF lists", () => {
  test("a bank section: dates as banks write them, T and U amounts, payee, memo, category, splits as a note", () => {
    const text = [
      "!Account",
      "NChecking",
      "TBank",
      "DThis account's description, not a transaction",
      "^",
      "!Type:Bank",
      "D1/ 5'24",
      "T-1,234.56",
      "PCorner Cafe",
      "MBreakfast",
      "LDining:Coffee/Business",
      "^",
      "D1/13/2024",
      "U2,500.00",
      "PEmployer",
      "LSalary",
      "^",
      "D1/14'24",
      "T-50.00",
      "PGrocer",
      "LGroceries",
      "SGroceries",
      "$-30.00",
      "EMilk and bread",
      "SHousehold",
      "$-20.00",
      "^",
      "!Type:Cat",
      "NGroceries",
      "E",
      "^",
    ].join("\r\n");
    expect(readQif(text)).toEqual({
      ok: true,
      lines: [
        {
          line: 7,
          date: "2024-01-05",
          amount: -1234.56,
          description: "Corner Cafe",
          payee: "Corner Cafe",
          category: "Dining:Coffee",
          note: "Breakfast",
        },
        { line: 13, date: "2024-01-13", amount: 2500, description: "Employer", payee: "Employer", category: "Salary" },
        {
          line: 18,
          date: "2024-01-14",
          amount: -50,
          description: "Grocer",
          payee: "Grocer",
          category: "Groceries",
          note: "Groceries -30.00 Milk and bread; Household -20.00",
        },
      ],
      skipped: [],
      dateOrders: ["MDY"],
    });
  });

  test.each([
    {
      name: "day-first dates with dots and decimal commas",
      lines: ["!Type:Cash", "D5.1.24", "T-12,50", "MКофе", "^", "D13.1.24", "T1 000,00", "^"],
      dates: ["2024-01-05", "2024-01-13"],
      amounts: [-12.5, 1000],
      orders: ["DMY"],
    },
    {
      name: "four-digit years",
      lines: ["!Type:Bank", "D01/05/2024", "T-1", "^", "D12/31/2024", "T2", "^"],
      dates: ["2024-01-05", "2024-12-31"],
      amounts: [-1, 2],
      orders: ["MDY"],
    },
    {
      name: "no ^ terminators: each date line starts a transaction",
      lines: ["!Type:Bank", "D1/5/24", "T-1", "PA", "D1/6/24", "T-2", "PB"],
      dates: ["2024-01-05", "2024-01-06"],
      amounts: [-1, -2],
      orders: ["DMY", "MDY"],
    },
    { name: "no type line", lines: ["D2024-01-05", "T-7", "^"], dates: ["2024-01-05"], amounts: [-7], orders: ["YMD"] },
  ])("$name", ({ lines, dates, amounts, orders }) => {
    const read = readQif(lines.join("\n"));
    expect(read.ok && read.lines.map((line) => line.date)).toEqual(dates);
    expect(read.ok && read.lines.map((line) => line.amount)).toEqual(amounts);
    expect(read.ok && read.dateOrders).toEqual(orders);
  });

  test("dates that read both ways follow the chosen order", () => {
    const read = readQif("!Type:Bank\nD1/5/24\nT-1\n^\n", "DMY");
    expect(read.ok && read.lines[0].date).toBe("2024-05-01");
  });

  test("bad transactions are skipped with their line and reason; the rest is read", () => {
    const text = [
      "!Type:Bank",
      "D02/30/2024",
      "T-1",
      "^",
      "D01/05/2024",
      "T12,34,56",
      "^",
      "D01/06/2024",
      "TNaN",
      "^",
      "PNo date or amount",
      "^",
      "D01/07/2024",
      "T-3",
      "^",
    ].join("\n");
    const read = readQif(text);
    expect(read.ok && read.lines.map((line) => line.line)).toEqual([13]);
    expect(read.ok && read.skipped.map(({ line, reason }) => [line, reason])).toEqual([
      [2, "date"],
      [5, "amount"],
      [8, "amount"],
      [11, "entry"],
    ]);
  });

  test.each([
    { name: "only an account list", text: "!Account\nNChecking\nTBank\n^\n" },
    { name: "an investment section", text: "!Type:Invst\nD1/5/24\nNBuy\nT100\n^\n" },
    { name: "nothing but the type line", text: "!Type:Bank\n" },
  ])("$name has no transactions", ({ text }) => {
    expect(readQif(text)).toEqual({ ok: false, failure: "noTransactions" });
  });
});
