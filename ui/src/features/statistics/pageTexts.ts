// The analytics page's own texts beyond the shared dictionary, in both languages: they load with the page.

import type { Language } from "../../ui/i18n";

const en = {
  gotIt: "Got it",
  trendsTitle: "Trends",
  flowTitle: "Income and expenses by month",
  worthTitle: "Balance and net worth at each month's end",
  categoryTitle: "One category by month",
  income: "Income",
  expenses: "Expenses",
  net: "Net",
  netWorth: "Net worth",
  balance: "Balance",
  spent: "Spent",
  limit: "Limit",
  average: "12-month average",
  month: "Month",
  category: "Category",
  noCategories: "No expense categories yet",
  chartHint: "Use the left and right arrow keys to move between months",
  shortMonths: ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"],
};

export type PageTexts = typeof en;

const ru: PageTexts = {
  gotIt: "Понятно",
  trendsTitle: "Динамика",
  flowTitle: "Доходы и расходы по месяцам",
  worthTitle: "Баланс и капитал на конец месяца",
  categoryTitle: "Одна категория по месяцам",
  income: "Доходы",
  expenses: "Расходы",
  net: "Сальдо",
  netWorth: "Капитал",
  balance: "Баланс",
  spent: "Потрачено",
  limit: "Лимит",
  average: "Среднее за 12 месяцев",
  month: "Месяц",
  category: "Категория",
  noCategories: "Категорий расходов пока нет",
  chartHint: "Стрелки влево и вправо переключают месяцы",
  shortMonths: ["янв", "фев", "мар", "апр", "май", "июн", "июл", "авг", "сен", "окт", "ноя", "дек"],
};

export function pageTexts(language: Language): PageTexts {
  return language === "ru" ? ru : en;
}

/** "Mar 2025" from a month key. */
export function shortMonthLabel(texts: PageTexts, monthKey: string): string {
  const [year, month] = monthKey.split("-");
  return `${texts.shortMonths[Number(month) - 1]} ${year}`;
}
