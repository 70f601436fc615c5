// Which category a transaction belongs to. Older records may hold a category's name, or an id in another
// case, instead of its id; some only name the category in their description.

import type { Category, Transaction } from "../document";

export type CategoryMatcher = (transaction: Pick<Transaction, "categoryId" | "description">) => Category | undefined;

const folded = (text: string) => text.toLowerCase();

/** Keeps the first category per key, so the earlier of two equal names wins as it does in every list. */
function indexBy(categories: readonly Category[], keyOf: (category: Category) => unknown): Map<string, Category> {
  const index = new Map<string, Category>();
  for (const category of categories) {
    const key = keyOf(category);
    if (typeof key === "string" && !index.has(key)) index.set(key, category);
  }
  return index;
}

/**
 * Builds the lookup once per category list. Each transaction belongs to at most one category, taken by the
 * strongest match: id exactly, then id ignoring case, then `categoryId` as a name ignoring case, then the
 * trimmed description as a name ignoring case. A weaker match never takes a record another category owns
 * by id, so no amount is counted twice.
 */
export function createCategoryMatcher(categories: readonly Category[]): CategoryMatcher {
  const byId = indexBy(categories, (category) => category.id);
  const byFoldedId = indexBy(categories, (category) => typeof category.id === "string" && folded(category.id));
  const byFoldedName = indexBy(categories, (category) => typeof category.name === "string" && folded(category.name));

  return (transaction) => {
    const { categoryId, description } = transaction;
    if (typeof categoryId === "string" && categoryId !== "") {
      const found = byId.get(categoryId) ?? byFoldedId.get(folded(categoryId)) ?? byFoldedName.get(folded(categoryId));
      if (found) return found;
    }
    if (typeof description === "string") {
      const name = description.trim();
      if (name !== "") return byFoldedName.get(folded(name));
    }
    return undefined;
  };
}
