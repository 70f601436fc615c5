import { describe, expect, it } from "vitest";
import { scrollDeltaForThumbDrag, scrollTopForTrackPress, thumbGeometry, type ScrollMetrics } from "./scrollbarGeometry";

// A page of the main shell: 700 px visible, 64 px insets, so a 572 px track.
const page = (contentHeight: number, scrollTop = 0): ScrollMetrics => ({
  viewHeight: 700,
  contentHeight,
  scrollTop,
  topInset: 64,
  bottomInset: 64,
});

describe("thumbGeometry", () => {
  it.each([
    ["content that fits", page(700), { hidden: true }],
    ["one pixel more still fits", page(701), { hidden: true }],
    ["twice the view, at the top", page(1400), { hidden: false, trackLength: 572, thumbLength: 286, thumbTop: 64 }],
    ["twice the view, at the end", page(1400, 700), { hidden: false, thumbLength: 286, thumbTop: 64 + 286 }],
    ["twice the view, half way", page(1400, 350), { hidden: false, thumbTop: 64 + 143 }],
    ["very long content keeps a 28 px thumb", page(100_000), { hidden: false, thumbLength: 28 }],
    ["overscrolled past the end clamps", page(1400, 900), { thumbTop: 64 + 286 }],
  ])("%s", (_, metrics, expected) => {
    expect(thumbGeometry(metrics)).toMatchObject(expected);
  });
});

describe("pointer on the track", () => {
  it.each([
    ["pressing at the centre of the track", 64 + 286, 350],
    ["pressing near the top goes to the start", 70, 0],
    ["pressing near the bottom goes to the end", 690, 700],
  ])("%s", (_, pointerY, scrollTop) => {
    expect(scrollTopForTrackPress(page(1400), pointerY)).toBeCloseTo(scrollTop, 6);
  });

  it("dragging the thumb over its whole travel scrolls the whole distance", () => {
    expect(scrollDeltaForThumbDrag(page(1400), 286)).toBeCloseTo(700, 6);
    expect(scrollDeltaForThumbDrag(page(700), 50)).toBe(0);
  });
});
