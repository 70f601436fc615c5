import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AnimatedBackground } from "./AnimatedBackground";
import { IDLE_AFTER_MS } from "./backgroundMotion";
import { reactRootPerTest } from "../../tests/support/reactRoot";

const testRoot = reactRootPerTest();

// A 2D context that takes every drawing call; the test counts frames, not pixels.
const drawingContext = new Proxy({}, { get: () => () => undefined, set: () => true }) as CanvasRenderingContext2D;
let frames: Map<number, FrameRequestCallback>;
let clock: number;

beforeEach(() => {
  frames = new Map();
  clock = 0;
  let lastId = 0;
  vi.spyOn(performance, "now").mockImplementation(() => clock);
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(drawingContext);
  vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => {
    frames.set(++lastId, callback);
    return lastId;
  });
  vi.spyOn(window, "cancelAnimationFrame").mockImplementation((id) => void frames.delete(id));
});
afterEach(() => vi.restoreAllMocks());

/** Moves the clock on by `ms` in 50 ms frames; returns how many frames the page asked for. */
function runFor(ms: number): number {
  let ran = 0;
  for (const end = clock + ms; clock < end;) {
    clock += 50;
    const due = [...frames.values()];
    frames.clear();
    due.forEach((callback) => callback(clock));
    ran += due.length;
  }
  return ran;
}

describe("AnimatedBackground", () => {
  it("moves while the window is used, rests a few seconds after the last input, and moves on at the next", () => {
    vi.spyOn(document, "hasFocus").mockReturnValue(true);
    testRoot.render(<AnimatedBackground />);
    expect(runFor(1000)).toBeGreaterThan(0);
    runFor(IDLE_AFTER_MS + 1000);
    expect(runFor(1000)).toBe(0);

    window.dispatchEvent(new Event("pointermove"));
    window.dispatchEvent(new Event("keydown")); // a second input does not start a second loop
    expect(runFor(500)).toBe(10);

    window.dispatchEvent(new Event("blur"));
    runFor(1000);
    expect(runFor(1000)).toBe(0);
    window.dispatchEvent(new Event("pointermove"));
    expect(runFor(1000)).toBe(0);
  });

  it("starts still in a window that is not active, and stops for good when taken down", () => {
    vi.spyOn(document, "hasFocus").mockReturnValue(false);
    testRoot.render(<AnimatedBackground />);
    expect(runFor(1000)).toBe(0);
    window.dispatchEvent(new Event("focus"));
    expect(runFor(100)).toBe(2);

    testRoot.render(null);
    window.dispatchEvent(new Event("focus"));
    expect(runFor(1000)).toBe(0);
  });
});
