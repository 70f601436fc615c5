import { useLayoutEffect, useState, type KeyboardEvent, type RefObject } from "react";
import { useDismiss } from "./useDismiss";

const ITEMS = '[role^="menuitem"]:not(:disabled)';

export interface DropDownMenu {
  open: boolean;
  toggle: () => void;
  /** Closes after a choice: focus goes back to the button. */
  close: () => void;
  /** The arrow keys, Home and End move focus between the menu's items. */
  onMenuKeyDown: (event: KeyboardEvent<HTMLElement>) => void;
}

/**
 * A drop-down menu under a button within `boxRef`. Opening puts focus on the chosen item (or the first);
 * Escape or a choice closes it and gives focus back to `buttonRef`; a press outside closes it and leaves focus
 * where the press put it.
 */
export function useDropDownMenu(boxRef: RefObject<HTMLElement | null>, buttonRef: RefObject<HTMLElement | null>): DropDownMenu {
  const [open, setOpen] = useState(false);
  const close = () => {
    setOpen(false);
    buttonRef.current?.focus();
  };

  useLayoutEffect(() => {
    if (!open) return;
    const box = boxRef.current;
    (box?.querySelector<HTMLElement>(`${ITEMS}[aria-checked="true"]`) ?? box?.querySelector<HTMLElement>(ITEMS))?.focus();
  }, [open, boxRef]);
  useDismiss(open, boxRef, { onOutsidePress: () => setOpen(false), onEscape: close });

  const onMenuKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    const items = Array.from(event.currentTarget.querySelectorAll<HTMLElement>(ITEMS));
    const at = items.indexOf(document.activeElement as HTMLElement);
    const next: Record<string, number> = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: items.length - 1 };
    if (!(event.key in next) || items.length === 0) return;
    event.preventDefault();
    items[(next[event.key] + items.length) % items.length].focus();
  };

  return { open, toggle: () => setOpen((shown) => !shown), close, onMenuKeyDown };
}
