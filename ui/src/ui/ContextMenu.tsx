import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { Icon } from "./Icon";
import { FIRST_DRAW_OFFSET, placeContextMenu, type MenuPlacement } from "./contextMenuPlacement";
import "./blocks.css";

export interface ContextMenuProps {
  /** Pointer position in window coordinates. */
  x: number;
  y: number;
  /** Accessible name of the menu. */
  label: string;
  onClose: () => void;
  children: ReactNode;
}

/**
 * A small menu at the pointer. It closes on Escape, a press outside it, any wheel movement and a
 * window resize, since each of those leaves it pointing at something that may have moved.
 */
export function ContextMenu({ x, y, label, onClose, children }: ContextMenuProps) {
  const menuRef = useRef<HTMLDivElement>(null);
  const [placement, setPlacement] = useState<MenuPlacement | null>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  // Focus goes back to the row the menu was opened on, unless the user has since put it elsewhere.
  useLayoutEffect(() => {
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const menu = menuRef.current;
    return () => {
      const focus = document.activeElement;
      const lost = !focus || focus === document.body || !!menu?.contains(focus);
      if (lost && opener?.isConnected) opener.focus({ preventScroll: true });
    };
  }, []);

  useLayoutEffect(() => {
    const menu = menuRef.current;
    if (!menu) return;
    const size = menu.getBoundingClientRect();
    setPlacement(placeContextMenu({ x, y }, size, { width: window.innerWidth, height: window.innerHeight }));
  }, [x, y]);

  // Only once placed: the first draw is hidden, and a hidden item cannot take focus.
  useLayoutEffect(() => {
    if (placement) menuRef.current?.querySelector<HTMLElement>('[role="menuitem"]:not(:disabled)')?.focus({ preventScroll: true });
  }, [placement]);

  useLayoutEffect(() => {
    const close = () => onCloseRef.current();
    const onPointerDown = (event: PointerEvent) => {
      if (!menuRef.current?.contains(event.target as Node)) close();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        close();
      } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
        event.preventDefault();
        moveFocus(menuRef.current, event.key === "ArrowDown" ? 1 : -1);
      }
    };
    document.addEventListener("pointerdown", onPointerDown, true);
    document.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("wheel", close, { passive: true });
    window.addEventListener("resize", close);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown, true);
      document.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("wheel", close);
      window.removeEventListener("resize", close);
    };
  }, []);

  const style = placement
    ? { left: placement.left, top: placement.top, transformOrigin: placement.origin }
    : { left: x - FIRST_DRAW_OFFSET.x, top: y - FIRST_DRAW_OFFSET.y, visibility: "hidden" as const };
  return createPortal(
    <div
      ref={menuRef}
      className="context-menu"
      role="menu"
      aria-label={label}
      style={style}
      onContextMenu={(event) => event.preventDefault()}
      data-testid="context-menu"
    >
      {children}
    </div>,
    document.body,
  );
}

function moveFocus(menu: HTMLElement | null, step: number) {
  if (!menu) return;
  const items = Array.from(menu.querySelectorAll<HTMLElement>('[role="menuitem"]:not(:disabled)'));
  if (items.length === 0) return;
  const at = items.indexOf(document.activeElement as HTMLElement);
  items[(at + step + items.length) % items.length].focus();
}

export interface ContextMenuItemProps {
  icon: string;
  label: string;
  onSelect: () => void;
  disabled?: boolean;
  /** Drawn in coral, for removing things. */
  danger?: boolean;
  testId?: string;
}

export function ContextMenuItem({ icon, label, onSelect, disabled, danger, testId }: ContextMenuItemProps) {
  return (
    <button
      type="button"
      role="menuitem"
      className={`context-menu-item${danger ? " delete" : ""}`}
      disabled={disabled}
      onClick={onSelect}
      data-testid={testId}
    >
      <Icon name={icon} size={18} />
      <span>{label}</span>
    </button>
  );
}
