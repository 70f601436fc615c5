// What a category may look like and what the editor accepts.

import type { Category, CategoryType } from "../document";
import { readName, readOptionalAmount } from "./money";

export const CATEGORY_ICONS = [
  "shopping_basket",
  "shopping_bag",
  "shopping_cart",
  "storefront",
  "local_dining",
  "restaurant",
  "coffee",
  "fastfood",
  "home",
  "apartment",
  "directions_car",
  "local_gas_station",
  "directions_bus",
  "flight",
  "medical_services",
  "medication",
  "health_and_safety",
  "fitness_center",
  "sports_esports",
  "sports_soccer",
  "school",
  "pets",
  "payments",
  "work",
  "trending_up",
  "savings",
  "account_balance_wallet",
  "devices",
  "smartphone",
  "build",
  "theater_comedy",
  "music_note",
  "movie",
  "electric_bolt",
  "water_drop",
  "wifi",
  "redeem",
  "card_giftcard",
  "volunteer_activism",
  "local_mall",
  "checkroom",
  "face",
  "spa",
  "celebration",
  "category",
] as const;

export const CATEGORY_COLORS = [
  "#A8C7FA",
  "#90CAF9",
  "#B4C6FF",
  "#C2E7FF",
  "#80D8FF",
  "#80DEEA",
  "#79D6B3",
  "#A7FFEB",
  "#80CBC4",
  "#A7F3D0",
  "#86EFAC",
  "#CCFF90",
  "#C8E6C9",
  "#B9F6CA",
  "#FDE293",
  "#FFF59D",
  "#FFE082",
  "#FFD180",
  "#FFE57F",
  "#FFB4AB",
  "#FF8A80",
  "#FFAB91",
  "#FFCCBC",
  "#FFCDD2",
  "#F48FB1",
  "#FF80AB",
  "#F8BBD0",
  "#F472B6",
  "#C48BFA",
  "#B388FF",
  "#D1C4E9",
  "#E1BEE7",
  "#E8DEF8",
  "#E0E7FF",
  "#CBD5E1",
  "#D6D3D1",
  "#E6D5AC",
] as const;

export const DEFAULT_CATEGORY_ICON = "shopping_basket";

export function startColorOf(type: CategoryType): string {
  return type === "income" ? CATEGORY_COLORS[4] : CATEGORY_COLORS[0];
}

/** How a category is drawn when it has no icon or colour of its own, or no longer exists. */
export function categoryLook(category: Pick<Category, "icon" | "color"> | undefined, type: CategoryType) {
  const income = type === "income";
  return {
    icon: category?.icon || (income ? "payments" : "shopping_bag"),
    color: category?.color || (income ? "var(--accent-green)" : "var(--accent-coral)"),
  };
}

export interface CategoryForm {
  name: string;
  type: CategoryType;
  icon: string;
  color: string;
  limitText: string;
}

export type CategoryFormError = "emptyName" | "nameTooLong" | "duplicateName" | "invalidLimit" | "limitTooLarge";

export type CategoryFields = Pick<Category, "name" | "type" | "icon" | "color" | "monthlyLimit">;

export type CategoryFormResult = { ok: true; fields: CategoryFields } | { ok: false; error: CategoryFormError };

const folded = (name: string) => name.trim().toLowerCase();

/**
 * Checks the editor's form against the other categories. Two categories may not share a name, whatever
 * their case or type: records that name their category instead of holding its id could then belong to
 * either, and the lists would show two rows nobody can tell apart.
 */
export function validateCategoryForm(form: CategoryForm, categories: readonly Category[], editingId?: string): CategoryFormResult {
  const read = readName(form.name);
  if (!read.ok) return { ok: false, error: read.problem === "empty" ? "emptyName" : "nameTooLong" };
  const { name } = read;
  const taken = categories.some(
    (category) => category.id !== editingId && typeof category.name === "string" && folded(category.name) === folded(name),
  );
  if (taken) return { ok: false, error: "duplicateName" };

  let monthlyLimit: number | null = null;
  if (form.type === "expense") {
    const limit = readOptionalAmount(form.limitText);
    if (!limit.ok) return { ok: false, error: limit.problem === "tooLarge" ? "limitTooLarge" : "invalidLimit" };
    monthlyLimit = limit.amount;
  }
  return { ok: true, fields: { name, type: form.type, icon: form.icon, color: form.color, monthlyLimit } };
}
