import { useT } from "../../ui/LanguageContext";
import { Modal } from "../../ui/Modal";
import { ModalHeader } from "../../ui/ModalHeader";
import { CLOSE_KEYS, SHORTCUTS } from "../../ui/shortcuts";

/** The list of keyboard shortcuts; loaded when first asked for. */
export default function ShortcutsHelp({ onClose }: { onClose: () => void }) {
  const t = useT();
  const rows = [...SHORTCUTS.map(({ keys, text }) => ({ keys, text: t(text) })), { keys: CLOSE_KEYS, text: t("shortcuts.close") }];
  return (
    <Modal open onClose={onClose} label={t("shortcuts.title")} testId="shortcuts-help">
      {(close) => (
        <>
          <ModalHeader icon="keyboard" title={t("shortcuts.title")} onClose={close} />
          <table className="shortcuts-table">
            <tbody>
              {rows.map((row) => (
                <tr key={row.keys}>
                  <td>
                    <kbd>{row.keys}</kbd>
                  </td>
                  <td>{row.text}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </>
      )}
    </Modal>
  );
}
