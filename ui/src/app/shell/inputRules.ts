/**
 * Page-wide input rules: no browser context menu, validation bubbles, native
 * tooltips or stray drags, and the window-move marker on frame surfaces.
 */

/** Attribute that marks a surface pressing on which moves the window ("false" opts a control out). */
export const DRAG_REGION_ATTRIBUTE = "data-drag-region";

/** Props for an element that moves the window when pressed on its empty area. */
export const dragRegion = { [DRAG_REGION_ATTRIBUTE]: "true" } as const;
/** Props for a control inside a marked surface that must stay clickable. */
export const noDragRegion = { [DRAG_REGION_ATTRIBUTE]: "false" } as const;

function isMarkedDragSurface(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  const value = target.getAttribute(DRAG_REGION_ATTRIBUTE);
  return value !== null && value !== "false";
}

function isTextField(target: EventTarget | null): boolean {
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement;
}

/** Installs the rules on `doc`; returns the function that removes them again. */
export function installPageInputRules(doc: Document, startWindowDrag: () => void): () => void {
  const cancel = (event: Event) => event.preventDefault();
  const cancelInvalid = (event: Event) => {
    event.preventDefault();
    event.stopPropagation();
  };
  const dropTitles = (event: Event) => {
    for (let node = event.target instanceof Element ? event.target : null; node && node !== doc.body; node = node.parentElement) {
      node.removeAttribute("title");
    }
  };
  const cancelDrag = (event: Event) => {
    if (!isTextField(event.target)) event.preventDefault();
  };
  const moveWindow = (event: MouseEvent) => {
    if (event.button === 0 && isMarkedDragSurface(event.target)) startWindowDrag();
  };

  const listeners: [string, EventListener, boolean][] = [
    ["contextmenu", cancel, false],
    ["invalid", cancelInvalid, true],
    ["mouseover", dropTitles, true],
    ["dragstart", cancelDrag, false],
    ["mousedown", moveWindow as EventListener, false],
  ];
  for (const [type, listener, capture] of listeners) doc.addEventListener(type, listener, capture);
  return () => {
    for (const [type, listener, capture] of listeners) doc.removeEventListener(type, listener, capture);
  };
}
