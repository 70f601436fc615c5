import { useEffect, useRef } from "react";
import { createParticles, drawParticles, resolveRgb, stepParticles, type Rgb } from "./particles";

export interface AnimatedBackgroundProps {
  particleCount?: number;
  linkDistance?: number;
  opacity?: number;
  /** Colour of dots and links; a var() reference is read from the root element. */
  color?: string;
}

function readRootProperty(name: string): string {
  return getComputedStyle(document.documentElement).getPropertyValue(name);
}

/** Drifting, pulsing points joined by faint lines, behind the content and inert. */
export function AnimatedBackground({
  particleCount = 60,
  linkDistance = 140,
  opacity = 0.65,
  color = "var(--accent-primary)",
}: AnimatedBackgroundProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);

  useEffect(() => {
    const canvas = canvasRef.current;
    const context = canvas?.getContext("2d");
    if (!canvas || !context) return;

    let rgb: Rgb = resolveRgb(color, readRootProperty);
    let width = 0;
    let height = 0;
    let particles: ReturnType<typeof createParticles> = [];

    const resize = () => {
      const rect = canvas.getBoundingClientRect();
      const ratio = window.devicePixelRatio || 1;
      width = rect.width;
      height = rect.height;
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
      context.setTransform(ratio, 0, 0, ratio, 0, 0);
      if (particles.length === 0 && width > 0 && height > 0) {
        particles = createParticles(particleCount, width, height);
      }
      if (frame === 0) drawStill();
    };

    let frame = 0;
    const drawStill = () => {
      context.clearRect(0, 0, width, height);
      drawParticles(context, particles, rgb, linkDistance);
    };
    const draw = () => {
      stepParticles(particles, width, height);
      drawStill();
      frame = requestAnimationFrame(draw);
    };
    // Each frame repaints the whole window, a core's worth of work where the window is painted on the
    // CPU: while another window is active the points hold still, and move on from there on return.
    const resume = () => {
      if (frame === 0) frame = requestAnimationFrame(draw);
    };
    const pause = () => {
      cancelAnimationFrame(frame);
      frame = 0;
    };
    window.addEventListener("focus", resume);
    window.addEventListener("blur", pause);

    // The palette changes only through these attributes of the root element.
    const themeObserver = new MutationObserver(() => {
      rgb = resolveRgb(color, readRootProperty);
      if (frame === 0) drawStill();
    });
    themeObserver.observe(document.documentElement, {
      attributes: true,
      attributeFilter: ["data-theme", "style", "class"],
    });
    const resizeObserver = new ResizeObserver(resize);
    resizeObserver.observe(canvas);
    resize();
    if (document.hasFocus()) resume();

    return () => {
      pause();
      window.removeEventListener("focus", resume);
      window.removeEventListener("blur", pause);
      themeObserver.disconnect();
      resizeObserver.disconnect();
    };
  }, [particleCount, linkDistance, color]);

  return <canvas ref={canvasRef} className="animated-background" style={{ opacity }} aria-hidden="true" />;
}
