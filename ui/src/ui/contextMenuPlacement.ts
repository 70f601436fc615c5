// Where a context menu opens: centred on the pointer and above it, below it when there is no room
// above, always inside the window.

const EDGE_MARGIN = 8;
const POINTER_GAP = 4;
/** Where the menu is first drawn, before its size is known. */
export const FIRST_DRAW_OFFSET = { x: 75, y: 72 } as const;

export interface MenuPlacement {
  left: number;
  top: number;
  /** CSS transform origin: the menu grows out of the edge next to the pointer. */
  origin: "bottom center" | "top center";
}

export function placeContextMenu(
  pointer: { x: number; y: number },
  menu: { width: number; height: number },
  window: { width: number; height: number },
): MenuPlacement {
  const left = Math.min(Math.max(pointer.x - menu.width / 2, EDGE_MARGIN), window.width - menu.width - EDGE_MARGIN);
  const above = pointer.y - menu.height - POINTER_GAP;
  if (above >= EDGE_MARGIN) return { left, top: above, origin: "bottom center" };
  let top = pointer.y + POINTER_GAP;
  if (top + menu.height > window.height - EDGE_MARGIN) top = Math.max(EDGE_MARGIN, window.height - menu.height - EDGE_MARGIN);
  return { left, top, origin: "top center" };
}
