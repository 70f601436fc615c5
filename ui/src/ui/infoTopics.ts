// The information dialogs' contents: each topic's texts and the glyphs of its four features.

import type { InfoFeature } from "./InfoDialog";
import type { TextKey } from "./i18n";

type Topic = "calendar" | "activity" | "categories" | "savings";

const FEATURE_GLYPHS: Record<Topic, readonly { icon: string; color: string }[]> = {
  calendar: [
    { icon: "calendar_month", color: "var(--accent-primary)" },
    { icon: "swap_horiz", color: "var(--accent-green)" },
    { icon: "filter_list", color: "var(--accent-cyan)" },
    { icon: "search", color: "var(--accent-yellow)" },
  ],
  activity: [
    { icon: "history", color: "var(--accent-primary)" },
    { icon: "filter_list", color: "var(--accent-green)" },
    { icon: "search", color: "var(--accent-cyan)" },
    { icon: "security", color: "var(--accent-yellow)" },
  ],
  categories: [
    { icon: "category", color: "var(--accent-primary)" },
    { icon: "palette", color: "var(--accent-green)" },
    { icon: "account_balance_wallet", color: "var(--accent-cyan)" },
    { icon: "sort", color: "var(--accent-yellow)" },
  ],
  savings: [
    { icon: "savings", color: "var(--accent-primary)" },
    { icon: "account_balance", color: "var(--accent-green)" },
    { icon: "archive", color: "var(--accent-cyan)" },
    { icon: "pie_chart", color: "var(--accent-yellow)" },
  ],
};

export interface InfoTopicTexts {
  title: string;
  intro: string;
  features: InfoFeature[];
  gotIt: string;
}

export function infoTopic(topic: Topic, t: (key: TextKey) => string): InfoTopicTexts {
  return {
    title: t(`${topic}.infoTitle`),
    intro: t(`${topic}.infoIntro`),
    features: FEATURE_GLYPHS[topic].map((glyph, index) => ({
      ...glyph,
      title: t(`${topic}.infoFeature${index + 1}Title` as TextKey),
      description: t(`${topic}.infoFeature${index + 1}Desc` as TextKey),
    })),
    gotIt: t(`${topic}.infoGotIt`),
  };
}
