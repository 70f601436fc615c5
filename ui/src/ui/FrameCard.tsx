import type { ReactNode } from "react";
import { Icon } from "./Icon";

export interface FrameCardProps {
  icon: string;
  title: string;
  text: string;
  children?: ReactNode;
}

/** The one card of a full-window screen before the main shell: a titled message and its controls. */
export function FrameCard({ icon, title, text, children }: FrameCardProps) {
  return (
    <div className="frame-card">
      <div className="frame-card-header">
        <span className="icon-tile">
          <Icon name={icon} color="var(--accent-primary)" />
        </span>
        <span className="block-title">{title}</span>
      </div>
      <p className="frame-card-text">{text}</p>
      {children}
    </div>
  );
}
