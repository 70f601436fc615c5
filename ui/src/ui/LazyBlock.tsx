import { useEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";

// The stagger delay is dropped once the fade (250 ms) has surely finished.
const MIN_DELAY_HOLD_MS = 400;
const DELAY_HOLD_AFTER_FADE_MS = 300;

export interface LazyBlockProps {
  /** Extra delay of the fade in ms, for staggered lists. */
  delay?: number;
  className?: string;
  style?: CSSProperties;
  children: ReactNode;
}

/** The nearest ancestor that scrolls vertically, or null for the viewport. */
export function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node && node !== document.body; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === "auto" || overflowY === "scroll") return node;
  }
  return null;
}

/** Transparent and inert until it first comes into view, then fades in. */
export function LazyBlock({ delay = 0, className, style, children }: LazyBlockProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [shown, setShown] = useState(() => typeof IntersectionObserver === "undefined");
  const [delayHeld, setDelayHeld] = useState(delay > 0);

  useEffect(() => {
    const element = ref.current;
    if (shown || !element) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) {
          observer.disconnect();
          setShown(true);
        }
      },
      { root: scrollingAncestor(element), rootMargin: "10px", threshold: 0.01 },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [shown]);

  // Once the staggered fade is over, later transitions must not wait for it.
  useEffect(() => {
    if (!shown || !delayHeld) return;
    const timer = setTimeout(() => setDelayHeld(false), Math.max(MIN_DELAY_HOLD_MS, delay + DELAY_HOLD_AFTER_FADE_MS));
    return () => clearTimeout(timer);
  }, [shown, delayHeld, delay]);

  return (
    <div
      ref={ref}
      className={`lazy-block${shown ? " lazy-block-shown" : ""}${className ? ` ${className}` : ""}`}
      style={delayHeld ? { ...style, transitionDelay: `${delay}ms` } : style}
    >
      {children}
    </div>
  );
}
