import { useLayoutEffect, useRef, type RefObject } from "react";

interface DismissActions {
  /** A press anywhere outside the box. */
  onOutsidePress: () => void;
  /** Escape; no other listener sees the key, so the screen behind does not go back as well. */
  onEscape: () => void;
}

/** While `active`, a press outside `boxRef` or the Escape key dismisses what the box holds open. */
export function useDismiss(active: boolean, boxRef: RefObject<HTMLElement | null>, actions: DismissActions): void {
  const latest = useRef(actions);
  latest.current = actions;

  useLayoutEffect(() => {
    if (!active) return;
    const onPointerDown = (event: PointerEvent) => {
      if (!boxRef.current?.contains(event.target as Node)) latest.current.onOutsidePress();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.stopPropagation();
      latest.current.onEscape();
    };
    window.addEventListener("pointerdown", onPointerDown, true);
    window.addEventListener("keydown", onKeyDown, true);
    return () => {
      window.removeEventListener("pointerdown", onPointerDown, true);
      window.removeEventListener("keydown", onKeyDown, true);
    };
  }, [active, boxRef]);
}
