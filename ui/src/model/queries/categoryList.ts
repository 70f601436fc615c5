// The categories detail screen's two lists: filtered, searched and sorted by the month's totals.

import type { Category, CategoryType, ZembraDocument } from "../document";
import { categoryMonthTotals, limitOf, measureLimit, type LimitMeasure } from "../figures/categoryLimits";

export type CategoryFilter = "all" | CategoryType;

export interface CategoryRow {
  category: Category;
  total: number;
  measure: LimitMeasure;
}

export interface CategoryLists {
  /** Null when the filter hides the list. */
  expense: CategoryRow[] | null;
  income: CategoryRow[] | null;
}

export interface CategoryListQuery {
  monthKey: string;
  filter: CategoryFilter;
  search: string;
  language: string;
}

const nameOf = (category: Category) => (typeof category.name === "string" ? category.name : "");

export function categoryLists(document: Pick<ZembraDocument, "categories" | "transactions">, query: CategoryListQuery): CategoryLists {
  const totals = categoryMonthTotals(document, query.monthKey);
  const needle = query.search.trim() === "" ? null : query.search.toLowerCase();
  const collator = new Intl.Collator(query.language);

  const listOf = (type: CategoryType): CategoryRow[] | null => {
    if (query.filter !== "all" && query.filter !== type) return null;
    return document.categories
      .filter((category) => category.type === type && (needle === null || nameOf(category).toLowerCase().includes(needle)))
      .map((category) => {
        const total = totals.get(category.id) ?? 0;
        return { category, total, measure: measureLimit(total, limitOf(category)) };
      })
      .sort((a, b) => b.total - a.total || collator.compare(nameOf(a.category), nameOf(b.category)));
  };

  return { expense: listOf("expense"), income: listOf("income") };
}
