import { lazy, Suspense, useRef } from "react";
import { useApp, useAppStore } from "../../binding/AppContext";

// Loaded when a statement is first chosen, never with the first screen.
const StatementImportFlow = lazy(() => import("../../features/statementImport/StatementImportFlow"));

/** The statement import over every screen, from the first chosen file on (it animates its own closing). */
export function StatementImportLayer() {
  const store = useAppStore();
  const dialog = useApp((state) => state.dialog);
  const lastFile = useRef<File | null>(null);
  if (dialog?.kind === "statementImport") lastFile.current = dialog.file;
  if (!lastFile.current) return null;
  const close = () => {
    const { dialog: current, closeDialog } = store.getState();
    if (current?.kind === "statementImport") closeDialog();
  };
  return (
    <Suspense fallback={null}>
      <StatementImportFlow open={dialog?.kind === "statementImport"} file={lastFile.current} onClose={close} />
    </Suspense>
  );
}
