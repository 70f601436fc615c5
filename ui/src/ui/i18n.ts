// The two-language dictionary and its lookup: one text table per area in texts/, combined into one
// typed table. A key that is not in the table fails type-checking.

import { commonTexts } from "./texts/common";
import { shellTexts } from "./texts/shell";
import { signinTexts } from "./texts/signin";
import { currencyTexts } from "./texts/currency";
import { homeTexts } from "./texts/home";
import { transactionsTexts } from "./texts/transactions";
import { operationsTexts } from "./texts/operations";
import { statisticsTexts } from "./texts/statistics";
import { categoriesTexts } from "./texts/categories";
import { goalsTexts } from "./texts/goals";
import { planningTexts } from "./texts/planning";
import { settingsTexts } from "./texts/settings";
import { pinTexts } from "./texts/pin";
import { updateTexts } from "./texts/update";
import { documentTexts } from "./texts/document";
import { keysTexts } from "./texts/keys";
import { failureTexts } from "./texts/failure";
import { statementImportTexts } from "./texts/statementImport";

export type Language = "ru" | "en";

const en = {
  ...commonTexts.en,
  ...shellTexts.en,
  ...signinTexts.en,
  ...currencyTexts.en,
  ...homeTexts.en,
  ...transactionsTexts.en,
  ...operationsTexts.en,
  ...statisticsTexts.en,
  ...categoriesTexts.en,
  ...goalsTexts.en,
  ...planningTexts.en,
  ...settingsTexts.en,
  ...pinTexts.en,
  ...updateTexts.en,
  ...documentTexts.en,
  ...keysTexts.en,
  ...statementImportTexts.en,
  ...failureTexts.en,
};
const ru: Record<TextKey, string> = {
  ...commonTexts.ru,
  ...shellTexts.ru,
  ...signinTexts.ru,
  ...currencyTexts.ru,
  ...homeTexts.ru,
  ...transactionsTexts.ru,
  ...operationsTexts.ru,
  ...statisticsTexts.ru,
  ...categoriesTexts.ru,
  ...goalsTexts.ru,
  ...planningTexts.ru,
  ...settingsTexts.ru,
  ...pinTexts.ru,
  ...updateTexts.ru,
  ...documentTexts.ru,
  ...keysTexts.ru,
  ...statementImportTexts.ru,
  ...failureTexts.ru,
};

export type TextKey = keyof typeof en;
export type TextParams = Record<string, string | number>;

export const DICTIONARY: Readonly<Record<Language, Readonly<Record<TextKey, string>>>> = { en, ru };

/** "ru" or "en" from any stored value; anything else is English. */
export function toLanguage(value: unknown): Language {
  return value === "ru" ? "ru" : "en";
}

function fillPlaceholders(text: string, params: TextParams): string {
  let filled = text;
  for (const [name, value] of Object.entries(params)) filled = filled.split(`{${name}}`).join(String(value));
  return filled;
}

/**
 * The text of a key in a language; else the English text; a key missing at run time (an old stored
 * key, say) shows as itself. Every `{name}` with a
 * matching parameter is replaced; placeholders without one stay as written.
 */
export function translate(language: Language, key: TextKey, params?: TextParams): string {
  const texts: Readonly<Record<string, string>> | undefined = DICTIONARY[language];
  const english: Readonly<Record<string, string>> = DICTIONARY.en;
  const text = texts?.[key] || english[key] || key;
  return params ? fillPlaceholders(text, params) : text;
}
