/** Point physics and drawing of the animated background; no framework. */

export type Rgb = readonly [number, number, number];

export const FALLBACK_RGB: Rgb = [168, 199, 250];
const MAX_SPEED = 0.16;
const WRAP_MARGIN = 15;
const LINK_WIDTH = 0.85;
const LINK_ALPHA = 0.25;
const PULSE_AMPLITUDE = 0.2;

export interface Particle {
  x: number;
  y: number;
  vx: number;
  vy: number;
  radius: number;
  baseAlpha: number;
  phase: number;
  phaseSpeed: number;
  alpha: number;
}

function between(random: () => number, low: number, high: number): number {
  return low + random() * (high - low);
}

/** Points spread uniformly over a width × height box. */
export function createParticles(count: number, width: number, height: number, random = Math.random): Particle[] {
  return Array.from({ length: count }, () => {
    const baseAlpha = between(random, 0.35, 0.8);
    return {
      x: random() * width,
      y: random() * height,
      vx: between(random, -MAX_SPEED, MAX_SPEED),
      vy: between(random, -MAX_SPEED, MAX_SPEED),
      radius: between(random, 0.8, 2.3),
      baseAlpha,
      phase: random() * Math.PI * 2,
      phaseSpeed: between(random, 0.01, 0.03),
      alpha: baseAlpha,
    };
  });
}

function wrap(value: number, size: number): number {
  if (value < -WRAP_MARGIN) return size + WRAP_MARGIN;
  if (value > size + WRAP_MARGIN) return -WRAP_MARGIN;
  return value;
}

/**
 * One frame: move, pulse, and bring back points that left the box by more than 15 px. Mutates in place.
 * `speed` (0..1) scales the frame's motion, so the points can glide to a halt and back up to speed.
 */
export function stepParticles(particles: Particle[], width: number, height: number, speed = 1): void {
  for (const particle of particles) {
    particle.x = wrap(particle.x + particle.vx * speed, width);
    particle.y = wrap(particle.y + particle.vy * speed, height);
    particle.phase += particle.phaseSpeed * speed;
    particle.alpha = particle.baseAlpha + PULSE_AMPLITUDE * Math.sin(particle.phase);
  }
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

/** Dots, and a line between every pair closer than `linkDistance`. */
export function drawParticles(
  context: CanvasRenderingContext2D,
  particles: readonly Particle[],
  [r, g, b]: Rgb,
  linkDistance: number,
): void {
  context.lineWidth = LINK_WIDTH;
  for (let i = 0; i < particles.length; i++) {
    const a = particles[i];
    for (let j = i + 1; j < particles.length; j++) {
      const c = particles[j];
      const dx = a.x - c.x;
      const dy = a.y - c.y;
      const distanceSquared = dx * dx + dy * dy;
      if (distanceSquared >= linkDistance * linkDistance) continue;
      const alpha = (1 - Math.sqrt(distanceSquared) / linkDistance) * LINK_ALPHA;
      context.strokeStyle = `rgba(${r}, ${g}, ${b}, ${alpha})`;
      context.beginPath();
      context.moveTo(a.x, a.y);
      context.lineTo(c.x, c.y);
      context.stroke();
    }
  }
  for (const particle of particles) {
    context.fillStyle = `rgba(${r}, ${g}, ${b}, ${clamp(particle.alpha, 0.1, 1)})`;
    context.beginPath();
    context.arc(particle.x, particle.y, particle.radius, 0, Math.PI * 2);
    context.fill();
  }
}

function parseHex(hex: string): Rgb | null {
  if (!/^#([0-9a-f]{3}|[0-9a-f]{6})$/i.test(hex)) return null;
  const digits = hex.length === 4 ? [...hex.slice(1)].map((d) => d + d) : [hex.slice(1, 3), hex.slice(3, 5), hex.slice(5, 7)];
  return [parseInt(digits[0], 16), parseInt(digits[1], 16), parseInt(digits[2], 16)];
}

function parseTriple(text: string): Rgb | null {
  const match = /^(?:rgba?\()?\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*(?:,\s*[\d.]+\s*)?\)?$/i.exec(text);
  if (!match) return null;
  const channels = [match[1], match[2], match[3]].map(Number);
  return channels.every((channel) => channel <= 255) ? [channels[0], channels[1], channels[2]] : null;
}

/**
 * Red, green and blue of a colour given as #rgb, #rrggbb, an rgb triple or a
 * var(--name) reference (read through `readProperty`); anything else gives the fallback.
 */
export function resolveRgb(color: string, readProperty: (name: string) => string): Rgb {
  let value = color.trim();
  const reference = /^var\(\s*(--[\w-]+)\s*(?:,[^)]*)?\)$/.exec(value);
  if (reference) value = readProperty(reference[1]).trim();
  return parseHex(value) ?? parseTriple(value) ?? FALLBACK_RGB;
}
