export const MIN_THUMB_PX = 28;

export interface ScrollMetrics {
  /** Visible height of the scroll container. */
  viewHeight: number;
  contentHeight: number;
  scrollTop: number;
  topInset: number;
  bottomInset: number;
}

export interface ThumbGeometry {
  /** True when the content fits and no scrollbar is drawn. */
  hidden: boolean;
  trackLength: number;
  thumbLength: number;
  thumbTop: number;
}

function scrollableDistance(metrics: ScrollMetrics): number {
  return Math.max(0, metrics.contentHeight - metrics.viewHeight);
}

/** Where the thumb of an overlay scrollbar sits for the given scroll state. */
export function thumbGeometry(metrics: ScrollMetrics): ThumbGeometry {
  const { viewHeight, contentHeight, scrollTop, topInset, bottomInset } = metrics;
  const trackLength = Math.max(0, viewHeight - topInset - bottomInset);
  const hidden = contentHeight <= viewHeight + 1 || trackLength <= 0;
  const thumbLength = Math.min(trackLength, Math.max(MIN_THUMB_PX, (viewHeight / contentHeight) * trackLength));
  const scrollable = scrollableDistance(metrics);
  const progress = scrollable > 0 ? Math.min(1, Math.max(0, scrollTop / scrollable)) : 0;
  return { hidden, trackLength, thumbLength, thumbTop: topInset + progress * (trackLength - thumbLength) };
}

/** Scroll position that puts the thumb's centre at `pointerY` (px from the top of the view). */
export function scrollTopForTrackPress(metrics: ScrollMetrics, pointerY: number): number {
  const { trackLength, thumbLength } = thumbGeometry(metrics);
  const travel = trackLength - thumbLength;
  if (travel <= 0) return 0;
  const thumbTop = Math.min(travel, Math.max(0, pointerY - metrics.topInset - thumbLength / 2));
  return (thumbTop / travel) * scrollableDistance(metrics);
}

/** Scroll distance that moving the thumb by `thumbDelta` px stands for. */
export function scrollDeltaForThumbDrag(metrics: ScrollMetrics, thumbDelta: number): number {
  const { trackLength, thumbLength } = thumbGeometry(metrics);
  const travel = trackLength - thumbLength;
  return travel > 0 ? (thumbDelta / travel) * scrollableDistance(metrics) : 0;
}
