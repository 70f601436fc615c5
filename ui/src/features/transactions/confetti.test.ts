// @vitest-environment node
import { expect, it } from "vitest";
import { CONFETTI_COUNT, createBurst, stepBurst } from "./confetti";

/** Cycles through fixed draws so every field's range is exercised. */
function draws(values: number[]) {
  let index = 0;
  return () => values[index++ % values.length];
}

it("bursts 85 particles from just above the middle, moving, falling and fading until none is left", () => {
  const burst = createBurst(800, 600, draws([0, 0.5, 0.999, 0.25]));
  expect(burst).toHaveLength(CONFETTI_COUNT);
  for (const particle of burst) {
    expect(Math.abs(particle.x - 400)).toBeLessThanOrEqual(10);
    expect(Math.abs(particle.y - 276)).toBeLessThanOrEqual(10);
    expect(particle.size).toBeGreaterThanOrEqual(5);
    expect(particle.size).toBeLessThan(11);
    expect(particle.decay).toBeGreaterThanOrEqual(0.005);
    expect(particle.decay).toBeLessThan(0.013);
  }

  const first = { ...burst[0] };
  stepBurst(burst);
  expect(burst[0].x).toBeCloseTo(first.x + first.vx);
  expect(burst[0].vx).toBeCloseTo(first.vx * 0.96);
  expect(burst[0].vy).toBeCloseTo(first.vy * 0.96 + 0.35);
  expect(burst[0].opacity).toBeCloseTo(1 - first.decay);

  let frames = 1;
  while (stepBurst(burst) > 0) frames++;
  // The slowest decay (0.005 per frame) empties the burst within 200 frames.
  expect(frames).toBeLessThanOrEqual(200);
});
