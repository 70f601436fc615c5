// Colour themes: the six ids, the list the settings view shows, and how the
// choice reaches the root element and Web Storage. The palettes themselves are
// CSS custom properties in themes.css, selected by the root's data-theme.

import { readStored, writeStored } from "../model/rules/storage";

export const THEME_IDS = ["dark", "deep-dark", "light", "morning", "dark-pink", "dark-orange"] as const;
export type ThemeId = (typeof THEME_IDS)[number];

export const DEFAULT_THEME: ThemeId = "dark";

export interface ThemeListEntry {
  id: ThemeId;
  /** The theme's name is the text `settings.theme.<id>`. */
  /** Swatch colours of the settings view; not always the palette's own values. */
  swatchAccent: string;
  swatchSurface: string;
}

export const THEME_LIST: readonly ThemeListEntry[] = [
  { id: "dark", swatchAccent: "#A8C7FA", swatchSurface: "#1D2024" },
  { id: "deep-dark", swatchAccent: "#FFFFFF", swatchSurface: "#13151A" },
  { id: "light", swatchAccent: "#CBD5E1", swatchSurface: "#303642" },
  { id: "morning", swatchAccent: "#86EFAC", swatchSurface: "#1B241E" },
  { id: "dark-pink", swatchAccent: "#F472B6", swatchSurface: "#241B21" },
  { id: "dark-orange", swatchAccent: "#FB923C", swatchSurface: "#251F1A" },
];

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

export function applyTheme(root: HTMLElement, theme: ThemeId): void {
  root.setAttribute("data-theme", theme);
}

export function applyBorders(root: HTMLElement, solid: boolean): void {
  root.setAttribute("data-borders", solid ? "solid" : "none");
}

/** Remembers the machine-wide theme; a full or blocked Web Storage must not stop the switch. */
export function rememberTheme(storage: Storage, theme: ThemeId): void {
  // When the storage refuses, the bootstrap config still keeps the choice.
  writeStored(storage, THEME_STORAGE_KEY, theme);
}
