// @vitest-environment node
import { describe, expect, test } from "vitest";
import { guessDecimalMark, parseAmount, type DecimalMark } from "./amounts";

describe("amounts as banks write them", () => {
  test.each<[string, DecimalMark, number]>([
    ["1 234,56", ",", 1234.56],
    ["1\u00A0234,56", ",", 1234.56],
    ["1\u202F234\u202F567,01", ",", 1234567.01],
    ["1.234,56", ",", 1234.56],
    ["1,234.56", ".", 1234.56],
    ["1'234.50", ".", 1234.5],
    ["-12", ".", -12],
    ["\u221212,50", ",", -12.5],
    ["+7", ".", 7],
    ["(12.00)", ".", -12],
    ["12.00-", ".", -12],
    [" 42 ", ".", 42],
    [".5", ".", 0.5],
    ["1,234", ".", 1234],
    ["1,234", ",", 1.234],
    ["$1,234.56", ".", 1234.56],
    ["-$12.00", ".", -12],
    ["$-12.00", ".", -12],
    ["12,50 €", ",", 12.5],
    ["-350,00 руб.", ",", -350],
    ["RUB 1 000", ",", 1000],
    ["0", ".", 0],
  ])("%s with %s as the decimal mark is %d", (text, mark, value) => {
    expect(parseAmount(text, mark)).toBe(value);
  });

  test.each<[string, DecimalMark]>([
    ["12,34,56", ","],
    ["12,34,56", "."],
    ["1.234,56", "."],
    ["1,23.45", "."],
    ["1 234.567,1", ","],
    ["1e5", "."],
    ["1E5", ","],
    ["NaN", "."],
    ["Infinity", "."],
    ["\u221E", "."],
    ["-\u221E", "."],
    ["0x1F", "."],
    ["", "."],
    ["-", "."],
    ["12 abcd", "."],
    ["-(5)", "."],
    ["1 2345", ","],
    ["--12", "."],
  ])("%s with %s as the decimal mark is refused", (text, mark) => {
    expect(parseAmount(text, mark)).toBeNull();
  });
});

describe("the decimal mark of a column", () => {
  test.each<{ name: string; values: string[]; mark: DecimalMark }>([
    { name: "a comma before two digits", values: ["12", "-350,00", "7,5"], mark: "," },
    { name: "a point before two digits", values: ["12", "-350.00"], mark: "." },
    { name: "both marks: the last one is decimal", values: ["1.234,56"], mark: "," },
    { name: "both marks the other way", values: ["1,234.56"], mark: "." },
    { name: "a repeated comma is a thousands mark", values: ["1,234,567"], mark: "." },
    { name: "a repeated point is a thousands mark", values: ["1.234.567"], mark: "," },
    { name: "only three digits after a point says nothing, so the point is taken", values: ["1.234", "12"], mark: "." },
    { name: "three digits after a comma say nothing, but another value tells", values: ["1,234", "5,5"], mark: "," },
    { name: "no marks at all", values: ["12", "-7", ""], mark: "." },
  ])("$name", ({ values, mark }) => {
    expect(guessDecimalMark(values)).toBe(mark);
  });
});
