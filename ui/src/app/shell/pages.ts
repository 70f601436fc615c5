export type PageId = "home" | "analytics" | "settings";

/** The three pages in strip order, with their navigation glyphs. */
export const PAGES: readonly { id: PageId; icon: string; labelRu: string; labelEn: string }[] = [
  { id: "home", icon: "home", labelRu: "Главная", labelEn: "Home" },
  { id: "analytics", icon: "insights", labelRu: "Аналитика", labelEn: "Analytics" },
  { id: "settings", icon: "settings", labelRu: "Настройки", labelEn: "Settings" },
];

export function pageIndex(page: PageId): number {
  return PAGES.findIndex((entry) => entry.id === page);
}
