// Scrolling of the date ribbon: one column per day, 48 px wide with a 2 px gap.

export const RIBBON_COLUMN_STEP_PX = 50;
export const RIBBON_COLUMN_WIDTH_PX = 48;
export const RIBBON_SCROLL_MS = 320;

/** Scroll offset that centres a day's column, given the strip's padding of half its width less half a column. */
export function ribbonOffsetOfDay(day: number): number {
  return (day - 1) * RIBBON_COLUMN_STEP_PX;
}

export function easeOutCubic(progress: number): number {
  return 1 - (1 - progress) ** 3;
}

/** The offset at a moment of a smooth scroll from `from` to `to` started `elapsedMs` ago. */
export function ribbonScrollAt(from: number, to: number, elapsedMs: number): number {
  const progress = Math.min(1, Math.max(0, elapsedMs / RIBBON_SCROLL_MS));
  return from + (to - from) * easeOutCubic(progress);
}

/** How far past the strip's edges a column counts as in view, so it has faded in before it arrives. */
const IN_VIEW_MARGIN_PX = 10;

/**
 * The days whose columns a strip `viewWidth` wide shows at `scrollLeft`, worked out from the fixed column
 * geometry rather than observed, so every engine fades in the same columns.
 */
export function daysInView(scrollLeft: number, viewWidth: number, days: number): number[] {
  const padding = Math.max(0, viewWidth / 2 - RIBBON_COLUMN_WIDTH_PX / 2);
  const from = scrollLeft - IN_VIEW_MARGIN_PX;
  const to = scrollLeft + viewWidth + IN_VIEW_MARGIN_PX;
  const shown: number[] = [];
  for (let day = 1; day <= days; day++) {
    const left = padding + ribbonOffsetOfDay(day);
    if (left + RIBBON_COLUMN_WIDTH_PX > from && left < to) shown.push(day);
  }
  return shown;
}

/** The day a key moves the ribbon to, or null for a key the ribbon does not take. */
export function dayAfterKey(key: string, day: number, days: number): number | null {
  switch (key) {
    case "ArrowLeft":
      return Math.max(1, day - 1);
    case "ArrowRight":
      return Math.min(days, day + 1);
    case "Home":
      return 1;
    case "End":
      return days;
    default:
      return null;
  }
}
