// The page's keyboard shortcuts: which key does what, in one table that the handler and the help dialog share.
// Keys are read by their place on the keyboard (`code`), so they work the same in the Russian layout.

import type { TextKey } from "./i18n";

export type ShortcutAction =
  "newTransaction" | "search" | "home" | "analytics" | "settings" | "previousMonth" | "nextMonth" | "undo" | "help";

export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

interface Shortcut {
  action: ShortcutAction;
  /** As the help dialog writes it. */
  keys: string;
  text: TextKey;
  matches: (press: KeyPress) => boolean;
}

const command = (press: KeyPress) => (press.ctrlKey || press.metaKey) && !press.altKey;
const ctrl = (code: string) => (press: KeyPress) => command(press) && !press.shiftKey && press.code === code;
const alt = (key: string) => (press: KeyPress) => press.altKey && !press.ctrlKey && !press.metaKey && !press.shiftKey && press.key === key;

export const SHORTCUTS: readonly Shortcut[] = [
  { action: "newTransaction", keys: "Ctrl+N", text: "shortcuts.newTransaction", matches: ctrl("KeyN") },
  { action: "search", keys: "Ctrl+F", text: "shortcuts.search", matches: ctrl("KeyF") },
  { action: "home", keys: "Ctrl+1", text: "shortcuts.home", matches: ctrl("Digit1") },
  { action: "analytics", keys: "Ctrl+2", text: "shortcuts.statistics", matches: ctrl("Digit2") },
  { action: "settings", keys: "Ctrl+3", text: "shortcuts.settings", matches: ctrl("Digit3") },
  { action: "previousMonth", keys: "Alt+←", text: "shortcuts.previousMonth", matches: alt("ArrowLeft") },
  { action: "nextMonth", keys: "Alt+→", text: "shortcuts.nextMonth", matches: alt("ArrowRight") },
  { action: "undo", keys: "Ctrl+Z", text: "shortcuts.undo", matches: ctrl("KeyZ") },
  {
    action: "help",
    keys: "Ctrl+/, F1",
    text: "shortcuts.help",
    matches: (press) =>
      (command(press) && (press.code === "Slash" || press.key === "/")) || (press.key === "F1" && !command(press) && !press.altKey),
  },
];

/** Escape is each dialog's and screen's own key; listed in the help, handled where it closes something. */
export const CLOSE_KEYS = "Esc";

/** Whether keys typed now belong to a field: its letters, its own undo, its caret moves. */
export function isTextEntry(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  return (
    target instanceof HTMLInputElement &&
    !["button", "checkbox", "radio", "range", "submit", "reset", "color", "file"].includes(target.type)
  );
}

/** The action of a key press, or null: none while a text field has focus, whose keys are its own. */
export function shortcutOf(press: KeyPress, inTextEntry: boolean): ShortcutAction | null {
  if (inTextEntry) return null;
  return SHORTCUTS.find((shortcut) => shortcut.matches(press))?.action ?? null;
}
