import { Icon } from "./Icon";
import { useT } from "./LanguageContext";

export interface EditorActionsProps {
  /** Changing a stored record: Save, and Delete when `onDelete` is given; else Add. */
  editing: boolean;
  onDelete?: () => void;
  onCancel: () => void;
  onSubmit: () => void;
  submitTestId?: string;
}

/** The action row of an editor card: Delete, Cancel and Save or Add. */
export function EditorActions({ editing, onDelete, onCancel, onSubmit, submitTestId }: EditorActionsProps) {
  const t = useT();
  return (
    <div className="modal-actions">
      {editing && onDelete && (
        <button type="button" className="block-btn" style={{ color: "var(--accent-coral)" }} onClick={onDelete}>
          {t("common.delete")}
        </button>
      )}
      <button type="button" className="block-btn" style={{ color: "var(--accent-yellow)" }} onClick={onCancel}>
        {t("common.cancel")}
      </button>
      <button type="button" className="block-btn" style={{ color: "var(--accent-primary)" }} onClick={onSubmit} data-testid={submitTestId}>
        <Icon name={editing ? "check" : "add"} size={18} />
        {t(editing ? "common.save" : "common.add")}
      </button>
    </div>
  );
}
