import { beforeEach, describe, expect, it, test } from "vitest";
import { CURRENCIES, currencySymbol, formatMoney, getDefaultCurrency, normalizeCurrency, setDefaultCurrency } from "./format";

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
  it("is the rouble at start and follows setDefaultCurrency without touching Web Storage", () => {
    localStorage.clear();
    expect(getDefaultCurrency()).toBe("RUB");
    expect(currencySymbol()).toBe("₽");
    setDefaultCurrency("$");
    expect(getDefaultCurrency()).toBe("USD");
    expect(formatMoney(5)).toBe("5 $");
    expect(localStorage.length).toBe(0);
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
    // Read as the figures read an amount: a stored text counts, a number past a double (1e400) is 0, not "∞".
    ["150", undefined, "150 ₽"],
    [JSON.parse("1e400"), "EUR", "0 €"],
    [-Infinity, undefined, "0 ₽"],
    [null, undefined, "0 ₽"],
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
