import type { CSSProperties } from "react";

export interface IconProps {
  /** Ligature name of the glyph, e.g. "home". */
  name: string;
  size?: number;
  color?: string;
  className?: string;
  style?: CSSProperties;
}

/** One glyph of the icon font, drawn in a square of `size` px; never selectable. */
export function Icon({ name, size = 20, color, className, style }: IconProps) {
  return (
    <span
      className={`material-symbols-outlined icon-glyph${className ? ` ${className}` : ""}`}
      aria-hidden="true"
      style={{ fontSize: size, width: size, height: size, color, ...style }}
    >
      {name}
    </span>
  );
}
