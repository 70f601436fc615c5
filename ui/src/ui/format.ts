// Money as the views show it.

import { toAmount } from "../model/rules/numbers";
import { CURRENCIES, normalizeCurrency, symbolOfCurrency, type CurrencyCode } from "../model/rules/currency";

export { CURRENCIES, normalizeCurrency, type CurrencyCode };

/** The symbol of a code or symbol, or of the default currency when none is given. */
export function currencySymbol(value?: string | null): string {
  return symbolOfCurrency(value || getDefaultCurrency());
}

// The open document's currency, which the app keeps here; nothing is shown in money before a document is open.
let defaultCurrency: CurrencyCode = "RUB";

/** Makes a currency the formatter's default for the whole page. */
export function setDefaultCurrency(value: string | null | undefined): void {
  defaultCurrency = normalizeCurrency(value);
}

export function getDefaultCurrency(): CurrencyCode {
  return defaultCurrency;
}

const FRACTION_THRESHOLD = 0.0001;
const wholeNumberFormat = new Intl.NumberFormat("ru-RU", { minimumFractionDigits: 0, maximumFractionDigits: 2 });
const fractionNumberFormat = new Intl.NumberFormat("ru-RU", { minimumFractionDigits: 2, maximumFractionDigits: 2 });

/**
 * "1 500 ₽", "12,50 ₽", "1 234 567,89 ₽" (groups separated by no-break spaces). Fractions below
 * 0.0001 are not shown. The amount is read as every figure reads it (toAmount): what counts as 0 in a
 * balance shows as 0, never as "∞".
 */
export function formatMoney(value: unknown, currency?: string | null): string {
  const amount = toAmount(value);
  const format = Math.abs(amount % 1) > FRACTION_THRESHOLD ? fractionNumberFormat : wholeNumberFormat;
  return `${format.format(amount)} ${currencySymbol(currency)}`;
}
