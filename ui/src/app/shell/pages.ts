import type { TextKey } from "../../ui/i18n";
import type { PageId } from "../../store/types";

export type { PageId };

/** The three pages in strip order, with their navigation glyphs and names. */
export const PAGES: readonly { id: PageId; icon: string; label: TextKey }[] = [
  { id: "home", icon: "home", label: "shell.page.home" },
  { id: "analytics", icon: "insights", label: "shell.page.analytics" },
  { id: "settings", icon: "settings", label: "shell.page.settings" },
];

export function pageIndex(page: PageId): number {
  return PAGES.findIndex((entry) => entry.id === page);
}
