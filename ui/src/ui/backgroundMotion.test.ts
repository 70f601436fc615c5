import { describe, expect, it } from "vitest";
import { BackgroundMotion, IDLE_AFTER_MS, type MotionConditions } from "./backgroundMotion";

const active: MotionConditions = { focused: true, visible: true, reducedMotion: false };

/** Runs frames every 1000/30 ms from `from` to `to`; returns the speeds of the frames that were due. */
function run(motion: BackgroundMotion, from: number, to: number, every = 1000 / 30): number[] {
  const speeds: number[] = [];
  for (let now = from; now <= to; now += every) {
    const speed = motion.frame(now);
    if (speed !== null) speeds.push(speed);
  }
  return speeds;
}

describe("BackgroundMotion", () => {
  it("glides up to full speed after input, then to a halt a few seconds after the last input", () => {
    const motion = new BackgroundMotion(active, 0);
    const start = run(motion, 0, 1000);
    expect(start[0]).toBeGreaterThan(0);
    expect(start[0]).toBeLessThan(1);
    expect(start.at(-1)).toBe(1);
    expect(motion.wantsFrames(IDLE_AFTER_MS - 1)).toBe(true);

    const halt = run(motion, IDLE_AFTER_MS, IDLE_AFTER_MS + 1000);
    expect(halt.at(-1)).toBe(0);
    expect(halt.some((speed) => speed > 0 && speed < 1)).toBe(true);
    expect(motion.wantsFrames(IDLE_AFTER_MS + 1000)).toBe(false);

    motion.noteInput(10_000);
    expect(motion.wantsFrames(10_000)).toBe(true);
  });

  it("draws at most 30 frames a second however often the browser offers one", () => {
    const motion = new BackgroundMotion(active, 0);
    expect(run(motion, 0, 999, 1000 / 120)).toHaveLength(30);
  });

  it.each<[string, Partial<MotionConditions>, number]>([
    ["unfocused: glides out", { focused: false }, 0.5],
    ["hidden: stops at once", { visible: false }, 0],
    ["reduced motion: stops at once", { reducedMotion: true }, 0],
  ])("%s, and never starts again while so, whatever the input", (_, change, speedRightAfter) => {
    const motion = new BackgroundMotion(active, 0);
    run(motion, 0, 1000);
    motion.update(change);
    expect(motion.wantsFrames(1000)).toBe(speedRightAfter > 0);
    run(motion, 1000, 2000);
    motion.noteInput(2000);
    expect(motion.wantsFrames(2000)).toBe(false);
    expect(run(motion, 2000, 3000).every((speed) => speed === 0)).toBe(true);
  });

  it("starts still when it starts in a window that is not in use", () => {
    const motion = new BackgroundMotion({ ...active, focused: false }, 0);
    expect(motion.wantsFrames(0)).toBe(false);
    motion.update({ focused: true });
    motion.noteInput(5);
    expect(motion.wantsFrames(5)).toBe(true);
  });
});
