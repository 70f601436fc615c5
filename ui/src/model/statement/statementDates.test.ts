// @vitest-environment node
import { describe, expect, test } from "vitest";
import { fittingDateOrders, parseStatementDate, preferredDateOrder, type DateOrder } from "./statementDates";

describe("statement dates", () => {
  test.each<[string, DateOrder, string]>([
    ["05.01.2024", "DMY", "2024-01-05"],
    ["5.1.2024", "DMY", "2024-01-05"],
    ["05/01/24", "DMY", "2024-01-05"],
    ["01/05/2024", "MDY", "2024-01-05"],
    ["1/5/99", "MDY", "1999-01-05"],
    ["2024-01-05", "YMD", "2024-01-05"],
    ["2024/1/5", "YMD", "2024-01-05"],
    ["20240105", "YMD", "2024-01-05"],
    ["05.01.2024 23:59", "DMY", "2024-01-05"],
    ["05.01.2024 23:59:59", "DMY", "2024-01-05"],
    ["2024-01-05T23:30:00+03:00", "YMD", "2024-01-05"],
    ["2024-01-05T23:30:00.123Z", "YMD", "2024-01-05"],
    ["01/05/2024 11:15 PM", "MDY", "2024-01-05"],
    ["29.02.2024", "DMY", "2024-02-29"],
    ["29.02.2000", "DMY", "2000-02-29"],
    ["31.12.2024", "DMY", "2024-12-31"],
  ])("%s read %s is %s (the written day, the time dropped)", (text, order, key) => {
    expect(parseStatementDate(text, order)).toBe(key);
  });

  test.each<[string, DateOrder]>([
    ["31.02.2024", "DMY"],
    ["29.02.2023", "DMY"],
    ["29.02.1900", "DMY"],
    ["31.04.2024", "DMY"],
    ["2024-13-01", "YMD"],
    ["2024-00-10", "YMD"],
    ["00.01.2024", "DMY"],
    ["13/13/2024", "MDY"],
    ["05.01-2024", "DMY"],
    ["2024-01-05", "DMY"],
    ["05.01.2024", "YMD"],
    ["20240105", "DMY"],
    ["5 Jan 2024", "DMY"],
    ["05.01.2024 25", "DMY"],
    ["", "DMY"],
  ])("%s read %s is refused", (text, order) => {
    expect(parseStatementDate(text, order)).toBeNull();
  });
});

describe("which date orders a column fits", () => {
  test.each<{ name: string; values: string[]; orders: DateOrder[]; preferred: DateOrder | null }>([
    { name: "a day above 12 settles day first", values: ["05.01.2024", "13.01.2024"], orders: ["DMY"], preferred: "DMY" },
    { name: "a day above 12 settles month first", values: ["01/05/2024", "01/13/2024"], orders: ["MDY"], preferred: "MDY" },
    {
      name: "every day up to 12 reads both ways: ask, dots suggest day first",
      values: ["05.01.2024", "12.02.2024"],
      orders: ["DMY", "MDY"],
      preferred: "DMY",
    },
    { name: "slashes suggest month first", values: ["05/01/2024", "12/02/2024"], orders: ["DMY", "MDY"], preferred: "MDY" },
    { name: "ISO dates", values: ["2024-01-05", "2024-12-31"], orders: ["YMD"], preferred: "YMD" },
    {
      name: "one mistyped date does not hide the order",
      values: ["13.01.2024", "31.02.2024", "14.01.2024"],
      orders: ["DMY"],
      preferred: "DMY",
    },
    { name: "empty cells are ignored", values: ["", "13.01.2024", " "], orders: ["DMY"], preferred: "DMY" },
    { name: "no dates at all", values: ["abc", ""], orders: [], preferred: null },
  ])("$name", ({ values, orders, preferred }) => {
    const fitting = fittingDateOrders(values);
    expect(fitting).toEqual(orders);
    expect(preferredDateOrder(fitting, values.find((value) => value.trim() !== "") ?? "")).toBe(preferred);
  });
});
