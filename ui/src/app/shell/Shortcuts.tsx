import { lazy, Suspense, useEffect, useState } from "react";
import { useApp } from "../../binding/AppContext";
import { isAnyModalOpen } from "../../ui/Modal";
import { isTextEntry, shortcutOf, type ShortcutAction } from "../../ui/shortcuts";

const ShortcutsHelp = lazy(() => import("./ShortcutsHelp"));

const SEARCH_FIELD = '[data-testid="detail-operations"].open [data-testid="operations-search"]';
/** The operations screen may wait for older records before it opens; the field is focused once it is there. */
const SEARCH_WAIT_FRAMES = 120;

function focusWhenShown(selector: string, framesLeft = SEARCH_WAIT_FRAMES) {
  const field = document.querySelector<HTMLElement>(selector);
  if (field) field.focus();
  else if (framesLeft > 0) requestAnimationFrame(() => focusWhenShown(selector, framesLeft - 1));
}

/** The main shell's keyboard shortcuts, and their help dialog (Ctrl+/ or F1). */
export function Shortcuts() {
  const app = useApp((state) => ({
    isLocked: state.isLocked,
    openDialog: state.openDialog,
    openDetail: state.openDetail,
    openPage: state.openPage,
    prevMonth: state.prevMonth,
    nextMonth: state.nextMonth,
    undoLastChange: state.undoLastChange,
  }));
  const [helpOpen, setHelpOpen] = useState(false);

  useEffect(() => {
    if (app.isLocked) return;
    const run: Record<ShortcutAction, () => void> = {
      newTransaction: () => app.openDialog({ kind: "addTransaction" }),
      search: () => {
        app.openDetail("operations");
        focusWhenShown(SEARCH_FIELD);
      },
      home: () => app.openPage("home"),
      analytics: () => app.openPage("analytics"),
      settings: () => app.openPage("settings"),
      previousMonth: app.prevMonth,
      nextMonth: app.nextMonth,
      undo: () => void app.undoLastChange(),
      help: () => setHelpOpen(true),
    };
    const onKeyDown = (event: KeyboardEvent) => {
      // An open dialog holds the keyboard; a key something else already took is not a shortcut.
      if (event.defaultPrevented || isAnyModalOpen()) return;
      const action = shortcutOf(event, isTextEntry(event.target));
      if (!action) return;
      event.preventDefault();
      run[action]();
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, [app]);

  return helpOpen ? (
    <Suspense fallback={null}>
      <ShortcutsHelp onClose={() => setHelpOpen(false)} />
    </Suspense>
  ) : null;
}
