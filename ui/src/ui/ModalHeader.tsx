import type { ReactNode } from "react";
import { Icon } from "./Icon";
import { useT } from "./LanguageContext";
import type { TextKey } from "./i18n";

export interface ModalHeaderProps {
  icon: string;
  iconColor?: string;
  title: string;
  onClose: () => void;
  /** The close glyph's label; "Close" unless the dialog's close means something else. */
  closeLabel?: TextKey;
  /** Shown between the title and the close glyph. */
  children?: ReactNode;
}

/** The head row of a dialog card: its glyph, its title and the close glyph. */
export function ModalHeader({
  icon,
  iconColor = "var(--accent-primary)",
  title,
  onClose,
  closeLabel = "common.close",
  children,
}: ModalHeaderProps) {
  const t = useT();
  return (
    <div className="modal-header">
      <span className="icon-tile">
        <Icon name={icon} color={iconColor} />
      </span>
      <span className="block-title">{title}</span>
      {children}
      <button type="button" className="icon-btn" aria-label={t(closeLabel)} onClick={onClose}>
        <Icon name="close" color="var(--accent-coral)" />
      </button>
    </div>
  );
}
