import { useMemo, useRef } from "react";
import { useApp, useAppStore } from "../../binding/AppContext";
import type { Transaction } from "../../model/document";
import { isEditable } from "../../model/rules/transactionKinds";
import type { Dialog } from "../../store/types";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { ContextMenu, ContextMenuItem } from "../../ui/ContextMenu";
import { useT } from "../../ui/LanguageContext";
import { TransactionEditor } from "./TransactionEditor";
import { TransactionSuccess } from "./TransactionSuccess";
import "./transactions.css";

type EditorDialog = Extract<Dialog, { kind: "addTransaction" | "editTransaction" }>;

const isEditorDialog = (dialog: Dialog | null): dialog is EditorDialog =>
  dialog?.kind === "addTransaction" || dialog?.kind === "editTransaction";

/**
 * The transaction dialogs, opened through the store from any screen: the add and edit dialogs, the
 * context menu, the delete confirmation and the success overlay. The shell mounts this once.
 */
export function TransactionDialogs() {
  const t = useT();
  const store = useAppStore();
  const dialog = useApp((state) => state.dialog);
  const transactions = useApp((state) => state.data.transactions);

  // Every opening of the editor starts a fresh form; the last one stays rendered while it animates out.
  const editor = useRef<{ dialog: Dialog | null; opened: EditorDialog | null; opening: number }>({
    dialog: null,
    opened: null,
    opening: 0,
  });
  if (editor.current.dialog !== dialog) {
    if (isEditorDialog(dialog)) editor.current.opened = dialog;
    if (isEditorDialog(dialog)) editor.current.opening++;
    editor.current.dialog = dialog;
  }
  const opened = editor.current.opened;
  const deleting = useRef<string | null>(null);
  if (dialog?.kind === "deleteTransaction") deleting.current = dialog.id;

  const menu = dialog?.kind === "transactionMenu" ? dialog : null;
  const editedId = opened?.kind === "editTransaction" ? opened.id : undefined;
  const menuRecord = useMemo(() => findRecord(transactions, menu?.id), [transactions, menu?.id]);
  const editedRecord = useMemo(() => findRecord(transactions, editedId), [transactions, editedId]);

  /** Closes the store's dialog only if it is still the one that asked, since another may have opened meanwhile. */
  const closeIf =
    (...kinds: Dialog["kind"][]) =>
    () => {
      const { dialog: current, closeDialog } = store.getState();
      if (current && kinds.includes(current.kind)) closeDialog();
    };

  const confirmDelete = (id: string) => {
    const { deleteTransaction, showNotification, showFailure } = store.getState();
    deleteTransaction(id)
      .then(() => showNotification(t("notify.transactionDeleted"), "success"))
      .catch((error: unknown) => showFailure(error, "tx.errorDeleting"));
  };

  return (
    <>
      {opened && (opened.kind === "addTransaction" || editedRecord) && (
        <TransactionEditor
          key={editor.current.opening}
          open={isEditorDialog(dialog)}
          mode={opened.kind === "addTransaction" ? "add" : "edit"}
          record={opened.kind === "editTransaction" ? editedRecord : undefined}
          onClose={closeIf("addTransaction", "editTransaction")}
          onAdded={() => store.getState().openDialog({ kind: "transactionSuccess", message: null })}
        />
      )}
      {menu && menuRecord && (
        <ContextMenu x={menu.x} y={menu.y} label={t("tx.menuLabel")} onClose={closeIf("transactionMenu")}>
          <ContextMenuItem
            icon="edit"
            label={t("common.edit")}
            disabled={!isEditable(menuRecord)}
            onSelect={() => store.getState().openDialog({ kind: "editTransaction", id: menuRecord.id })}
            testId="tx-menu-edit"
          />
          <ContextMenuItem
            icon="delete"
            label={t("common.delete")}
            danger
            onSelect={() => store.getState().openDialog({ kind: "deleteTransaction", id: menuRecord.id })}
            testId="tx-menu-delete"
          />
        </ContextMenu>
      )}
      <ConfirmDialog
        open={dialog?.kind === "deleteTransaction"}
        title={t("tx.deleteTitle")}
        message={t("tx.deleteConfirm")}
        confirmText={t("common.delete")}
        onConfirm={() => deleting.current && confirmDelete(deleting.current)}
        onClose={closeIf("deleteTransaction")}
      />
      {dialog?.kind === "transactionSuccess" && <TransactionSuccess message={dialog.message} onClose={closeIf("transactionSuccess")} />}
    </>
  );
}

function findRecord(transactions: readonly Transaction[], id: string | undefined): Transaction | undefined {
  return id === undefined ? undefined : transactions.find((record) => record.id === id);
}
