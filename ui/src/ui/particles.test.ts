import { describe, expect, it } from "vitest";
import { FALLBACK_RGB, createParticles, resolveRgb, stepParticles, type Particle } from "./particles";

const palette: Record<string, string> = { "--accent-primary": " #86EFAC ", "--triple": "10, 20, 30", "--broken": "teal" };
const readProperty = (name: string) => palette[name] ?? "";

describe("resolveRgb", () => {
  it.each([
    ["#A8C7FA", [168, 199, 250]],
    ["#fff", [255, 255, 255]],
    ["rgb(1, 2, 3)", [1, 2, 3]],
    ["rgba(4,5,6,0.5)", [4, 5, 6]],
    ["7, 8, 9", [7, 8, 9]],
    ["var(--accent-primary)", [134, 239, 172]],
    ["var(--triple)", [10, 20, 30]],
    ["var(--missing)", FALLBACK_RGB],
    ["var(--broken)", FALLBACK_RGB],
    ["#12345", FALLBACK_RGB],
    ["rgb(300, 0, 0)", FALLBACK_RGB],
    ["", FALLBACK_RGB],
  ])("%s gives %j", (color, rgb) => {
    expect(resolveRgb(color, readProperty)).toEqual(rgb);
  });
});

function particle(fields: Partial<Particle>): Particle {
  return { x: 0, y: 0, vx: 0, vy: 0, radius: 1, baseAlpha: 0.5, phase: 0, phaseSpeed: 0.02, alpha: 0.5, ...fields };
}

describe("stepParticles", () => {
  it.each([
    ["inside moves by its velocity", { x: 50, y: 50, vx: 0.1, vy: -0.1 }, { x: 50.1, y: 49.9 }],
    ["15 px past the left edge stays", { x: -14.9, y: 50, vx: -0.1 }, { x: -15, y: 50 }],
    ["beyond 15 px left re-enters right", { x: -15, y: 50, vx: -0.1 }, { x: 115, y: 50 }],
    ["beyond 15 px right re-enters left", { x: 115, y: 50, vx: 0.1 }, { x: -15, y: 50 }],
    ["beyond 15 px below re-enters above", { x: 50, y: 215, vy: 0.1 }, { x: 50, y: -15 }],
  ])("%s", (_, start, expected) => {
    const points = [particle(start)];
    stepParticles(points, 100, 200);
    expect(points[0].x).toBeCloseTo(expected.x, 6);
    expect(points[0].y).toBeCloseTo(expected.y, 6);
  });

  it("pulses the alpha around the base by 0.2 of the sine of the phase", () => {
    const points = [particle({ phase: Math.PI / 2 - 0.02, phaseSpeed: 0.02, baseAlpha: 0.6 })];
    stepParticles(points, 100, 100);
    expect(points[0].alpha).toBeCloseTo(0.8, 6);
  });
});

describe("createParticles", () => {
  it("draws every property from its range and spreads points over the box", () => {
    let seed = 1;
    const random = () => ((seed = (seed * 16807) % 2147483647) - 1) / 2147483646;
    const points = createParticles(60, 550, 800, random);
    expect(points).toHaveLength(60);
    for (const point of points) {
      expect(point.x).toBeGreaterThanOrEqual(0);
      expect(point.x).toBeLessThanOrEqual(550);
      expect(point.y).toBeLessThanOrEqual(800);
      expect(Math.abs(point.vx)).toBeLessThanOrEqual(0.16);
      expect(Math.abs(point.vy)).toBeLessThanOrEqual(0.16);
      expect(point.radius).toBeGreaterThanOrEqual(0.8);
      expect(point.radius).toBeLessThanOrEqual(2.3);
      expect(point.baseAlpha).toBeGreaterThanOrEqual(0.35);
      expect(point.baseAlpha).toBeLessThanOrEqual(0.8);
      expect(point.phaseSpeed).toBeGreaterThanOrEqual(0.01);
      expect(point.phaseSpeed).toBeLessThanOrEqual(0.03);
    }
  });
});
