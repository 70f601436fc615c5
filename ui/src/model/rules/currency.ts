// The six currencies a document may hold, and how older documents' symbols map onto them.

export type CurrencyCode = "RUB" | "USD" | "EUR" | "KZT" | "BYN" | "CNY";
export type CurrencySymbol = "₽" | "$" | "€" | "₸" | "Br" | "¥";

export interface Currency {
  id: CurrencyCode;
  symbol: CurrencySymbol;
  code: CurrencyCode;
  /** Material Symbols glyph name. */
  icon: string;
}

/** In the order the currency choosers show them. */
export const CURRENCIES: readonly Currency[] = [
  { id: "RUB", symbol: "₽", code: "RUB", icon: "currency_ruble" },
  { id: "USD", symbol: "$", code: "USD", icon: "attach_money" },
  { id: "EUR", symbol: "€", code: "EUR", icon: "euro" },
  { id: "KZT", symbol: "₸", code: "KZT", icon: "currency_exchange" },
  { id: "BYN", symbol: "Br", code: "BYN", icon: "payments" },
  { id: "CNY", symbol: "¥", code: "CNY", icon: "currency_yuan" },
];

// Upper-cased codes and symbols of every currency but the rouble, which is what anything else means.
const CURRENCY_BY_ALIAS: ReadonlyMap<string, Currency> = new Map(
  CURRENCIES.filter((currency) => currency.code !== "RUB").flatMap((currency) => [
    [currency.code, currency],
    [currency.symbol.toUpperCase(), currency],
  ]),
);
const ROUBLE = CURRENCIES[0];

function currencyOf(value: string | null | undefined): Currency {
  if (!value) return ROUBLE;
  return CURRENCY_BY_ALIAS.get(String(value).toUpperCase()) ?? ROUBLE;
}

/** A code or symbol ("usd", "$", "Br", ...) as one of the six codes; anything unknown is the rouble. */
export function normalizeCurrency(value?: string | null): CurrencyCode {
  return currencyOf(value).code;
}

/** The symbol of a code or symbol; anything unknown is the rouble's. */
export function symbolOfCurrency(value?: string | null): CurrencySymbol {
  return currencyOf(value).symbol;
}
