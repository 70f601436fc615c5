import type { ReactNode } from "react";
import { useApp } from "../../binding/AppContext";
import { COLORS } from "../../model/rules/rowLooks";
import { Icon } from "../../ui/Icon";
import { guideContent, type GuideId } from "./guides";

export type OpenGuide = (id: GuideId) => void;

export interface StatsBlockProps {
  id: GuideId;
  icon: string;
  title: string;
  onGuide: OpenGuide;
  children: ReactNode;
}

/** A framed block: its glyph, its title and the button that opens its guide. */
export function StatsBlock({ id, icon, title, onGuide, children }: StatsBlockProps) {
  const language = useApp((state) => state.language);
  const guideTitle = guideContent(id, language).title;
  return (
    <section className="stats-block" aria-label={title} data-testid={`stats-${id}`}>
      <div className="block-header">
        <Icon name={icon} size={18} color={COLORS.primary} />
        <h2 className="block-title">{title}</h2>
        <button
          type="button"
          className="icon-btn stats-info-btn"
          aria-label={guideTitle}
          title={guideTitle}
          onClick={() => onGuide(id)}
          data-testid={`stats-${id}-info`}
        >
          <Icon name="info" size={18} />
        </button>
      </div>
      {children}
    </section>
  );
}
