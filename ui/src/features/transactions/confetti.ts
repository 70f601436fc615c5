// The success overlay's burst of confetti: particle physics and drawing, no framework.

export const CONFETTI_COUNT = 85;
export const CONFETTI_COLORS = [
  "#4ADE80",
  "#22C55E",
  "#38BDF8",
  "#60A5FA",
  "#F472B6",
  "#FB7185",
  "#FBBF24",
  "#F59E0B",
  "#A855F7",
  "#C084FC",
  "#2DD4BF",
  "#E879F9",
] as const;

export interface Confetto {
  x: number;
  y: number;
  vx: number;
  vy: number;
  size: number;
  color: string;
  /** Degrees. */
  rotation: number;
  spin: number;
  tilt: number;
  tiltSpeed: number;
  shape: "rect" | "circle";
  opacity: number;
  decay: number;
}

const between = (random: () => number, low: number, high: number) => low + random() * (high - low);

/** A burst from just above the middle of a width × height window. */
export function createBurst(width: number, height: number, random: () => number = Math.random): Confetto[] {
  const centreX = width / 2;
  const centreY = height / 2 - 24;
  return Array.from({ length: CONFETTI_COUNT }, () => {
    const angle = random() * Math.PI * 2;
    const speed = between(random, 4, 16);
    return {
      x: centreX + between(random, -10, 10),
      y: centreY + between(random, -10, 10),
      vx: Math.cos(angle) * speed * (0.8 + 0.4 * random()),
      vy: Math.sin(angle) * speed * 0.9 - (3 + 5 * random()),
      size: between(random, 5, 11),
      color: CONFETTI_COLORS[Math.floor(random() * CONFETTI_COLORS.length)],
      rotation: random() * 360,
      spin: between(random, -6, 6),
      tilt: random() * Math.PI,
      tiltSpeed: between(random, 0.05, 0.17),
      shape: random() > 0.3 ? "rect" : "circle",
      opacity: 1,
      decay: between(random, 0.005, 0.013),
    };
  });
}

/** One frame: moves and fades every visible particle; returns how many are still visible. */
export function stepBurst(particles: Confetto[]): number {
  let visible = 0;
  for (const particle of particles) {
    if (particle.opacity <= 0) continue;
    particle.x += particle.vx;
    particle.y += particle.vy;
    particle.vx *= 0.96;
    particle.vy = particle.vy * 0.96 + 0.35;
    particle.rotation += particle.spin;
    particle.tilt += particle.tiltSpeed;
    particle.opacity -= particle.decay;
    if (particle.opacity > 0) visible++;
  }
  return visible;
}

export function drawBurst(context: CanvasRenderingContext2D, particles: readonly Confetto[]): void {
  for (const particle of particles) {
    if (particle.opacity <= 0) continue;
    context.save();
    context.translate(particle.x, particle.y);
    context.rotate((particle.rotation * Math.PI) / 180);
    context.scale(Math.cos(particle.tilt), 1);
    context.globalAlpha = Math.max(0, particle.opacity);
    context.fillStyle = particle.color;
    if (particle.shape === "rect") {
      context.fillRect(-particle.size / 2, -0.35 * particle.size, particle.size, 0.7 * particle.size);
    } else {
      context.beginPath();
      context.arc(0, 0, 0.4 * particle.size, 0, Math.PI * 2);
      context.fill();
    }
    context.restore();
  }
}
