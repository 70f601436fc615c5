// Finding the category or goal a transaction names, built once per list so each row costs a map read.

import type { Category, Goal } from "../document";

/** Position of the first record per key: a find over several keys takes the earliest hit, as a scan would. */
function firstPositions<T>(records: readonly T[], keyOf: (record: T) => unknown): Map<string, number> {
  const positions = new Map<string, number>();
  records.forEach((record, index) => {
    const key = keyOf(record);
    if (typeof key === "string" && !positions.has(key)) positions.set(key, index);
  });
  return positions;
}

const lower = (value: unknown) => (typeof value === "string" ? value.toLowerCase() : undefined);

export interface CategoryLookup {
  /** Exact id only. */
  byId(id: string | undefined): Category | undefined;
  /**
   * The first category whose id equals the link, or equals it ignoring case, or whose name equals
   * it ignoring case; older documents and imports link categories by name.
   */
  byLink(link: string | undefined, alsoName?: string): Category | undefined;
}

export function makeCategoryLookup(categories: readonly Category[]): CategoryLookup {
  const byId = firstPositions(categories, (category) => category.id);
  const byLowerId = firstPositions(categories, (category) => lower(category.id));
  const byLowerName = firstPositions(categories, (category) => lower(category.name));
  return {
    byId: (id) => (id === undefined ? undefined : categories[byId.get(id) ?? -1]),
    byLink(link, alsoName) {
      const hits: number[] = [];
      if (link) {
        const key = link.toLowerCase();
        for (const position of [byId.get(link), byLowerId.get(key), byLowerName.get(key)]) {
          if (position !== undefined) hits.push(position);
        }
      }
      if (alsoName) {
        const position = byLowerName.get(alsoName.toLowerCase());
        if (position !== undefined) hits.push(position);
      }
      return hits.length > 0 ? categories[Math.min(...hits)] : undefined;
    },
  };
}

export function makeGoalLookup(goals: readonly Goal[]): (id: string | undefined) => Goal | undefined {
  const byId = firstPositions(goals, (goal) => goal.id);
  return (id) => (id === undefined ? undefined : goals[byId.get(id) ?? -1]);
}
