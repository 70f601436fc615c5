import { useApp } from "../../binding/AppContext";
import { Icon } from "../../ui/Icon";
import { useT } from "../../ui/LanguageContext";

/** The one toast of the store, at the bottom of the window. */
export function Toast() {
  const { notification, isNotificationClosing, hideNotification, undoLastChange, isLocked } = useApp((state) => ({
    notification: state.notification,
    isNotificationClosing: state.isNotificationClosing,
    hideNotification: state.hideNotification,
    undoLastChange: state.undoLastChange,
    isLocked: state.isLocked,
  }));
  const t = useT();
  if (!notification) return null;
  const success = notification.type === "success";
  return (
    <div
      key={notification.id}
      className={`toast ${success ? "toast-success" : "toast-error"} ${isNotificationClosing ? "toast-fade-out" : "toast-fade-in"}`}
      style={{ bottom: isLocked ? 12 : 56 }}
      role={success ? "status" : "alert"}
      data-testid="toast"
    >
      <Icon name={success ? "check_circle" : "error"} size={18} />
      <span className="toast-text">{notification.text}</span>
      {notification.undo && (
        <button type="button" className="toast-undo" onClick={() => void undoLastChange()} data-testid="toast-undo">
          {t("undo.action")}
        </button>
      )}
      <button type="button" className="toast-close" aria-label={t("common.close")} onClick={hideNotification} data-testid="toast-close">
        <Icon name="close" size={16} />
      </button>
    </div>
  );
}
