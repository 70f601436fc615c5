import { Icon } from "./Icon";
import { Modal } from "./Modal";
import { ModalHeader } from "./ModalHeader";
import "./blocks.css";

export interface InfoFeature {
  icon: string;
  color: string;
  title: string;
  description: string;
}

export interface InfoDialogProps {
  open: boolean;
  /** The header's glyph and its colour; an information glyph unless given. */
  icon?: string;
  iconColor?: string;
  onClose: () => void;
  title: string;
  intro: string;
  features: readonly InfoFeature[];
  gotIt: string;
  testId?: string;
}

/** Explains a screen: an introduction, its features with their glyphs, and a button to go back. */
export function InfoDialog({ open, onClose, icon = "info", iconColor, title, intro, features, gotIt, testId }: InfoDialogProps) {
  return (
    <Modal open={open} onClose={onClose} label={title} cardClassName="info-card" testId={testId}>
      {(close) => (
        <>
          <ModalHeader icon={icon} iconColor={iconColor} title={title} onClose={close} />
          <div className="info-body">
            <p className="info-intro">{intro}</p>
            <ul className="info-features">
              {features.map((feature) => (
                <li key={feature.title} className="info-feature">
                  <span className="icon-tile">
                    <Icon name={feature.icon} color={feature.color} />
                  </span>
                  <span className="info-feature-text">
                    <span className="info-feature-title">{feature.title}</span>
                    <span className="info-feature-desc">{feature.description}</span>
                  </span>
                </li>
              ))}
            </ul>
          </div>
          <GotItActions label={gotIt} onClose={close} />
        </>
      )}
    </Modal>
  );
}

/** The one way out of a guide: a green "got it" button. */
export function GotItActions({ label, onClose }: { label: string; onClose: () => void }) {
  return (
    <div className="modal-actions">
      <button type="button" className="block-btn" style={{ color: "var(--accent-green)" }} onClick={onClose}>
        <Icon name="check" size={18} />
        {label}
      </button>
    </div>
  );
}
