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
