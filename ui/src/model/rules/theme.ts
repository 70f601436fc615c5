// Colour themes: the six ids and how the machine's choice is read and remembered. The palettes are CSS
// custom properties in ui/themes.css, selected by the root's data-theme, which app/ keeps in step.

import { readStored, writeStored } from "./storage";

export const THEME_IDS = ["dark", "deep-dark", "light", "morning", "dark-pink", "dark-orange"] as const;
export type ThemeId = (typeof THEME_IDS)[number];

export const DEFAULT_THEME: ThemeId = "dark";

export const THEME_STORAGE_KEY = "zembra_theme";
export const BORDERS_STORAGE_KEY = "zembra_borders";

export function isThemeId(value: unknown): value is ThemeId {
  return typeof value === "string" && (THEME_IDS as readonly string[]).includes(value);
}

/** Any value that is not one of the six ids means the default theme. */
export function normalizeThemeId(value: unknown): ThemeId {
  return isThemeId(value) ? value : DEFAULT_THEME;
}

/** The bootstrap config fields the appearance reads; other fields pass through untouched. */
export interface AppearanceConfig {
  theme?: unknown;
  borders?: unknown;
}

/** Theme at start: Web Storage wins over the bootstrap config. */
export function startTheme(storage: Storage, config: AppearanceConfig | null): ThemeId {
  return normalizeThemeId(readStored(storage, THEME_STORAGE_KEY) ?? config?.theme);
}

/** Block borders at start: Web Storage, else the config's flag, else on. */
export function startBorders(storage: Storage, config: AppearanceConfig | null): boolean {
  const stored = readStored(storage, BORDERS_STORAGE_KEY);
  if (stored !== null) return stored === "true";
  if (config && "borders" in config && typeof config.borders === "boolean") return config.borders;
  return true;
}

/** Remembers the machine-wide theme; a full or blocked Web Storage must not stop the switch. */
export function rememberTheme(storage: Storage, theme: ThemeId): void {
  // When the storage refuses, the bootstrap config still keeps the choice.
  writeStored(storage, THEME_STORAGE_KEY, theme);
}
