import { useEffect, useRef } from "react";
import { BackgroundMotion, FRAMES_PER_SECOND } from "./backgroundMotion";
import { createParticles, drawParticles, resolveRgb, stepParticles, type Rgb } from "./particles";

export interface AnimatedBackgroundProps {
  particleCount?: number;
  linkDistance?: number;
  opacity?: number;
  /** Colour of dots and links; a var() reference is read from the root element. */
  color?: string;
}

/** The points' velocities are per frame at 60 frames a second; fewer frames take bigger steps. */
const STEP_SCALE = 60 / FRAMES_PER_SECOND;
const INPUT_EVENTS = ["pointermove", "pointerdown", "keydown", "wheel", "touchstart"] as const;

function readRootProperty(name: string): string {
  return getComputedStyle(document.documentElement).getPropertyValue(name);
}

function reducedMotionQuery(): MediaQueryList | null {
  return typeof window.matchMedia === "function" ? window.matchMedia("(prefers-reduced-motion: reduce)") : null;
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
    let frame = 0;

    const reducedMotion = reducedMotionQuery();
    const motion = new BackgroundMotion(
      {
        focused: document.hasFocus(),
        visible: document.visibilityState !== "hidden",
        reducedMotion: reducedMotion?.matches ?? false,
      },
      performance.now(),
    );

    const drawStill = () => {
      context.clearRect(0, 0, width, height);
      drawParticles(context, particles, rgb, linkDistance);
    };
    const tick = (now: number) => {
      frame = 0;
      const speed = motion.frame(now);
      if (speed !== null) {
        if (speed > 0) stepParticles(particles, width, height, speed * STEP_SCALE);
        drawStill();
      }
      if (motion.wantsFrames(now)) frame = requestAnimationFrame(tick);
    };
    const wake = () => {
      if (frame === 0 && motion.wantsFrames(performance.now())) frame = requestAnimationFrame(tick);
    };
    const stop = () => {
      cancelAnimationFrame(frame);
      frame = 0;
    };

    const onInput = () => {
      motion.noteInput(performance.now());
      wake();
    };
    const onFocus = () => {
      motion.update({ focused: true });
      onInput();
    };
    const onBlur = () => {
      motion.update({ focused: false });
      wake();
    };
    const onVisibility = () => {
      const visible = document.visibilityState !== "hidden";
      motion.update({ visible });
      if (visible) onInput();
      else stop();
    };
    const onReducedMotion = (event: MediaQueryListEvent) => {
      motion.update({ reducedMotion: event.matches });
      wake();
    };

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

    for (const name of INPUT_EVENTS) window.addEventListener(name, onInput, { passive: true, capture: true });
    window.addEventListener("focus", onFocus);
    window.addEventListener("blur", onBlur);
    document.addEventListener("visibilitychange", onVisibility);
    reducedMotion?.addEventListener("change", onReducedMotion);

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
    wake();

    return () => {
      stop();
      for (const name of INPUT_EVENTS) window.removeEventListener(name, onInput, { capture: true });
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("blur", onBlur);
      document.removeEventListener("visibilitychange", onVisibility);
      reducedMotion?.removeEventListener("change", onReducedMotion);
      themeObserver.disconnect();
      resizeObserver.disconnect();
    };
  }, [particleCount, linkDistance, color]);

  return <canvas ref={canvasRef} className="animated-background" style={{ opacity }} aria-hidden="true" />;
}
