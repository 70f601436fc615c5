import { useT } from "./LanguageContext";
import { Modal } from "./Modal";
import { ModalHeader } from "./ModalHeader";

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

/**
 * Asks before an action; confirming runs it at once, then the dialog leaves. From the keyboard the safe
 * answer comes first: focus starts on Cancel, Escape cancels, and Enter confirms only on the confirm button.
 */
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
    <Modal open={open} onClose={onClose} label={title} cardClassName="confirm-card">
      {(close) => (
        <>
          <ModalHeader icon={icon} iconColor={iconColor} title={title} onClose={close} closeLabel="common.cancel" />
          <div className="confirm-message">{message}</div>
          <div className="modal-actions">
            <button
              type="button"
              className="block-btn"
              style={{ color: cancelColor }}
              onClick={close}
              data-initial-focus
              data-testid="confirm-cancel"
            >
              {cancelText ?? t("common.cancel")}
            </button>
            <button
              type="button"
              className="block-btn"
              style={{ color: confirmColor }}
              onClick={() => confirmAndClose(onConfirm, close)}
              data-testid="confirm-accept"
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
