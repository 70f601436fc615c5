import { Icon } from "../core/ui/Icon";
import { Modal } from "../core/ui/Modal";
import "./detailScreen.css";

export interface InfoFeature {
  icon: string;
  color: string;
  title: string;
  description: string;
}

export interface InfoDialogProps {
  open: boolean;
  onClose: () => void;
  title: string;
  intro: string;
  gotIt: string;
  closeLabel: string;
  features: readonly InfoFeature[];
  testId?: string;
}

/** What a block or screen is for: an introduction and four features. */
export function InfoDialog({ open, onClose, title, intro, gotIt, closeLabel, features, testId }: InfoDialogProps) {
  return (
    <Modal open={open} onClose={onClose} onEnterKey={(close) => close()} label={title} testId={testId}>
      {(close) => (
        <>
          <div className="modal-header">
            <span className="icon-tile">
              <Icon name="info" color="var(--accent-primary)" />
            </span>
            <span className="block-title">{title}</span>
            <button type="button" className="icon-btn" aria-label={closeLabel} onClick={close}>
              <Icon name="close" color="var(--accent-coral)" />
            </button>
          </div>
          <p className="info-intro">{intro}</p>
          <ul className="info-features">
            {features.map((feature) => (
              <li key={feature.icon} className="info-feature">
                <span className="icon-tile">
                  <Icon name={feature.icon} color={feature.color} />
                </span>
                <span className="info-feature-text">
                  <span className="info-feature-title">{feature.title}</span>
                  <span className="info-feature-description">{feature.description}</span>
                </span>
              </li>
            ))}
          </ul>
          <div className="modal-actions">
            <button type="button" className="block-btn" onClick={close}>
              <Icon name="check" size={18} color="var(--accent-primary)" />
              {gotIt}
            </button>
          </div>
        </>
      )}
    </Modal>
  );
}
