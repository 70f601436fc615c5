// The theme list the settings view shows, with its swatches; the theme rules are in model/rules/theme.

import type { ThemeId } from "../model/rules/theme";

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
