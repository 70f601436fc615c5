import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AnimatedBackground } from "./AnimatedBackground";
import { reactRootPerTest } from "../../tests/support/reactRoot";

const testRoot = reactRootPerTest();

// A 2D context that takes every drawing call; the test counts frames, not pixels.
const drawingContext = new Proxy({}, { get: () => () => undefined, set: () => true }) as CanvasRenderingContext2D;
let frames: Map<number, FrameRequestCallback>;

beforeEach(() => {
  frames = new Map();
  let lastId = 0;
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(drawingContext);
  vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => {
    frames.set(++lastId, callback);
    return lastId;
  });
  vi.spyOn(window, "cancelAnimationFrame").mockImplementation((id) => void frames.delete(id));
});
afterEach(() => vi.restoreAllMocks());

/** Runs the frames asked for so far; returns how many ran. */
function runFrames(): number {
  const due = [...frames.values()];
  frames.clear();
  due.forEach((callback) => callback(0));
  return due.length;
}

describe("AnimatedBackground", () => {
  it("moves while the window is active, holds still while another is, and moves on when it returns", () => {
    vi.spyOn(document, "hasFocus").mockReturnValue(true);
    testRoot.render(<AnimatedBackground />);
    expect(runFrames()).toBe(1);
    expect(runFrames()).toBe(1);

    window.dispatchEvent(new Event("blur"));
    expect(runFrames()).toBe(0);

    window.dispatchEvent(new Event("focus"));
    window.dispatchEvent(new Event("focus")); // a second focus does not start a second loop
    expect(runFrames()).toBe(1);
    expect(runFrames()).toBe(1);
  });

  it("starts still in a window that is not active, and stops for good when taken down", () => {
    vi.spyOn(document, "hasFocus").mockReturnValue(false);
    testRoot.render(<AnimatedBackground />);
    expect(runFrames()).toBe(0);
    window.dispatchEvent(new Event("focus"));
    expect(runFrames()).toBe(1);

    testRoot.render(null);
    window.dispatchEvent(new Event("focus"));
    expect(runFrames()).toBe(0);
  });
});
