import type { ReactNode } from "react";
import { Icon } from "../../ui/Icon";

export interface FigureRowProps {
  icon: string;
  iconColor: string;
  title: string;
  label: string;
  /** The label takes the icon's colour unless given its own. */
  labelColor?: string;
  note: string;
  value: string;
  valueColor?: string;
  /** Names the figure for tests and styles. */
  figure: string;
}

/** One figure: icon, title, type label, side note and the value, in fixed columns. */
export function FigureRow({ icon, iconColor, title, label, labelColor, note, value, valueColor, figure }: FigureRowProps) {
  return (
    <li className="figure-row" data-figure={figure}>
      <Icon name={icon} size={18} color={iconColor} />
      <span className="figure-title">{title}</span>
      <span className="figure-label" style={{ color: labelColor ?? iconColor }}>
        {label}
      </span>
      <span className="figure-note">{note}</span>
      <span className="figure-value" style={{ color: valueColor }}>
        {value}
      </span>
    </li>
  );
}

export function FigureList({ children }: { children: ReactNode }) {
  return <ul className="figure-list">{children}</ul>;
}
