import { useT } from "./LanguageContext";
import { Icon } from "./Icon";
import { Modal } from "./Modal";

export interface ConfirmDialogProps {
  open: boolean;
  title: string;
  message: string;
  confirmText: string;
  onConfirm: () => void;
  onClose: () => void;
  icon?: string;
  iconColor?: string;
  confirmColor?: string;
  cancelText?: string;
  cancelColor?: string;
}

/** Asks before an action; confirming runs it at once, then the dialog leaves. */
export function ConfirmDialog({
  open,
  title,
  message,
  confirmText,
  onConfirm,
  onClose,
  icon = "warning",
  iconColor = "var(--accent-coral)",
  confirmColor = "var(--accent-coral)",
  cancelText,
  cancelColor = "var(--accent-yellow)",
}: ConfirmDialogProps) {
  const t = useT();
  return (
    <Modal
      open={open}
      onClose={onClose}
      closeOnEscape={false}
      onEnterKey={(close) => confirmAndClose(onConfirm, close)}
      label={title}
      cardClassName="confirm-card"
    >
      {(close) => (
        <>
          <div className="modal-header">
            <span className="icon-tile">
              <Icon name={icon} color={iconColor} />
            </span>
            <span className="block-title">{title}</span>
            <button type="button" className="icon-btn" aria-label={t("common.cancel")} onClick={close}>
              <Icon name="close" color="var(--accent-coral)" />
            </button>
          </div>
          <div className="confirm-message">{message}</div>
          <div className="modal-actions">
            <button type="button" className="block-btn" style={{ color: cancelColor }} onClick={close}>
              {cancelText ?? t("common.cancel")}
            </button>
            <button
              type="button"
              className="block-btn"
              style={{ color: confirmColor }}
              onClick={() => confirmAndClose(onConfirm, close)}
            >
              {confirmText}
            </button>
          </div>
        </>
      )}
    </Modal>
  );
}

function confirmAndClose(onConfirm: () => void, close: () => void) {
  onConfirm();
  close();
}
