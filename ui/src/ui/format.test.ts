import { beforeEach, describe, expect, it, test } from "vitest";
import {
  CURRENCIES,
  currencySymbol,
  filterAmountInput,
  formatMoney,
  getDefaultCurrency,
  isValidAmount,
  normalizeCurrency,
  parseAmount,
  parseDateKey,
  setDefaultCurrency,
} from "./format";

const NBSP = "\u00a0";

beforeEach(() => {
  setDefaultCurrency("RUB");
  localStorage.clear();
});

describe("currencies", () => {
  it("lists the six currencies in chooser order with their symbols", () => {
    expect(CURRENCIES.map((currency) => `${currency.code}${currency.symbol}`)).toEqual(["RUB₽", "USD$", "EUR€", "KZT₸", "BYNBr", "CNY¥"]);
  });

  test.each([
    [undefined, "RUB"],
    [null, "RUB"],
    ["", "RUB"],
    ["usd", "USD"],
    ["$", "USD"],
    ["USD", "USD"],
    ["€", "EUR"],
    ["eur", "EUR"],
    ["₸", "KZT"],
    ["Br", "BYN"],
    ["br", "BYN"],
    ["BYN", "BYN"],
    ["¥", "CNY"],
    ["cny", "CNY"],
    ["₽", "RUB"],
    ["GBP", "RUB"],
    [" usd", "RUB"],
  ])("normalises %j to %s", (given, expected) => {
    expect(normalizeCurrency(given)).toBe(expected);
  });

  test.each([
    ["USD", "$"],
    ["eur", "€"],
    ["KZT", "₸"],
    ["BYN", "Br"],
    ["Br", "Br"],
    ["CNY", "¥"],
    ["RUB", "₽"],
    ["XYZ", "₽"],
  ])("symbol of %s is %s", (given, expected) => {
    expect(currencySymbol(given)).toBe(expected);
  });
});

describe("default currency", () => {
  it("is the rouble at start and follows setDefaultCurrency, remembering it in Web Storage", () => {
    localStorage.clear();
    expect(getDefaultCurrency()).toBe("RUB");
    expect(currencySymbol()).toBe("₽");
    setDefaultCurrency("$");
    expect(localStorage.getItem("zembra_currency")).toBe("USD");
    expect(getDefaultCurrency()).toBe("USD");
    expect(formatMoney(5)).toBe("5 $");
  });

  it("prefers the remembered value in Web Storage over the held one", () => {
    setDefaultCurrency("EUR");
    localStorage.setItem("zembra_currency", "kzt");
    expect(getDefaultCurrency()).toBe("KZT");
    localStorage.removeItem("zembra_currency");
    expect(getDefaultCurrency()).toBe("EUR");
  });
});

describe("formatMoney", () => {
  test.each([
    [1500, undefined, `1${NBSP}500 ₽`],
    [12.5, undefined, "12,50 ₽"],
    [1234567.891, undefined, `1${NBSP}234${NBSP}567,89 ₽`],
    [7.00005, undefined, "7 ₽"],
    [0.5, undefined, "0,50 ₽"],
    [0, undefined, "0 ₽"],
    [undefined, undefined, "0 ₽"],
    [Number.NaN, undefined, "0 ₽"],
    ["150", undefined, "0 ₽"],
    [-1500, undefined, `-1${NBSP}500 ₽`],
    [-0.25, "USD", "-0,25 $"],
    [999.999, "€", `1${NBSP}000,00 €`],
    [100, "Br", "100 Br"],
    [100, "gbp", "100 ₽"],
    [0.0002, "CNY", "0,00 ¥"],
  ])("formats %j in %s as %j", (value, currency, expected) => {
    expect(formatMoney(value, currency)).toBe(expected);
  });
});

describe("date key fields", () => {
  const now = new Date(2026, 6, 14, 12, 0);
  const today = { year: 2026, month: 6, day: 14 };

  test.each([
    ["2025-02-30", { year: 2025, month: 1, day: 30 }],
    ["2025-01-05", { year: 2025, month: 0, day: 5 }],
    ["2025-13-01", { year: 2025, month: 12, day: 1 }],
    ["2025-3-7", { year: 2025, month: 2, day: 7 }],
    ["2025-13", today],
    ["", today],
    [null, today],
    ["2025-xx-01", today],
    ["2025-01-01-01", today],
  ])("parses %j", (text, expected) => {
    expect(parseDateKey(text, now)).toEqual(expected);
  });
});

describe("amount fields", () => {
  test.each([
    ["12,345.6", "12,34"],
    ["1.2.3", "1.23"],
    ["1 500", "1500"],
    ["abc", ""],
    ["-15.999", "15.99"],
    [",5", ",5"],
    ["10.", "10."],
    ["1e5", "15"],
    ["₽ 2,5,0", "2,50"],
  ])("filter leaves %j as %j", (typed, expected) => {
    expect(filterAmountInput(typed)).toBe(expected);
  });

  test.each([
    ["1500", 1500],
    ["12,5", 12.5],
    ["0.01", 0.01],
    [" 1 500,75 ", 1500.75],
    ["10.", 10],
    [",5", 0.5],
    ["0", 0],
    ["", Number.NaN],
    [",", Number.NaN],
    ["abc", Number.NaN],
    ["1.2.3", Number.NaN],
  ])("parser reads %j as %d", (text, expected) => {
    expect(parseAmount(text)).toBe(expected);
  });

  test.each([
    [0.01, true],
    [0, false],
    [-5, false],
    [Number.NaN, false],
    [Number.POSITIVE_INFINITY, false],
  ])("accepts %d as an amount: %s", (amount, expected) => {
    expect(isValidAmount(amount)).toBe(expected);
  });
});
