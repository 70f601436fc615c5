import type { ReactNode } from "react";
import { Icon } from "../core/ui/Icon";

export interface ModalHeaderProps {
  icon: string;
  iconColor?: string;
  title: string;
  /** Accessible name of the close button, in the interface language. */
  closeLabel: string;
  onClose: () => void;
  /** Extra controls between the title and the close button. */
  children?: ReactNode;
}

/** The first row of every dialog: an icon tile, the title and a close button. */
export function ModalHeader({ icon, iconColor = "var(--accent-primary)", title, closeLabel, onClose, children }: ModalHeaderProps) {
  return (
    <div className="modal-header">
      <span className="icon-tile">
        <Icon name={icon} color={iconColor} />
      </span>
      <span className="block-title">{title}</span>
      {children}
      <button type="button" className="icon-btn" aria-label={closeLabel} title={closeLabel} onClick={onClose}>
        <Icon name="close" color="var(--accent-coral)" />
      </button>
    </div>
  );
}
