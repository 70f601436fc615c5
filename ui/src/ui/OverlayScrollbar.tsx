import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type RefObject } from "react";
import { scrollDeltaForThumbDrag, scrollTopForTrackPress, thumbGeometry, type ScrollMetrics } from "./scrollbarGeometry";

const SHOW_AFTER_SCROLL_MS = 800;
const GUTTER_PX = 8;
const GUTTER_TOLERANCE_PX = 2;

export interface OverlayScrollbarProps {
  /** The scroll container; the scrollbar is drawn over its right edge by its positioned parent. */
  targetRef: RefObject<HTMLElement | null>;
  topInset?: number;
  bottomInset?: number;
}

interface DragStart {
  pointerY: number;
  scrollTop: number;
}

function readMetrics(element: HTMLElement, topInset: number, bottomInset: number): ScrollMetrics {
  return {
    viewHeight: element.clientHeight,
    contentHeight: element.scrollHeight,
    scrollTop: element.scrollTop,
    topInset,
    bottomInset,
  };
}

/** A drawn scrollbar for a container whose native one is hidden. */
export function OverlayScrollbar({ targetRef, topInset = 0, bottomInset = 0 }: OverlayScrollbarProps) {
  const thumbRef = useRef<HTMLDivElement>(null);
  const drag = useRef<DragStart | null>(null);
  const [fits, setFits] = useState(true);
  const [scrolling, setScrolling] = useState(false);
  const [nearGutter, setNearGutter] = useState(false);
  const [hovered, setHovered] = useState(false);
  const [dragging, setDragging] = useState(false);

  useEffect(() => {
    const element = targetRef.current;
    if (!element) return;
    let scrollTimer: ReturnType<typeof setTimeout> | undefined;

    const redraw = () => {
      const geometry = thumbGeometry(readMetrics(element, topInset, bottomInset));
      setFits(geometry.hidden);
      const thumb = thumbRef.current;
      if (thumb) {
        thumb.style.height = `${geometry.thumbLength}px`;
        thumb.style.transform = `translateY(${geometry.thumbTop}px)`;
      }
    };
    const onScroll = () => {
      redraw();
      setScrolling(true);
      clearTimeout(scrollTimer);
      scrollTimer = setTimeout(() => setScrolling(false), SHOW_AFTER_SCROLL_MS);
    };
    const onPointerMove = (event: PointerEvent) => {
      const rect = element.getBoundingClientRect();
      setNearGutter(
        event.clientY >= rect.top &&
          event.clientY <= rect.bottom &&
          event.clientX >= rect.right - GUTTER_PX - GUTTER_TOLERANCE_PX &&
          event.clientX <= rect.right + GUTTER_TOLERANCE_PX,
      );
    };

    // Follow size changes of the container and of everything inside it.
    const resizeObserver = new ResizeObserver(redraw);
    const observeChildren = () => {
      resizeObserver.disconnect();
      resizeObserver.observe(element);
      for (const child of Array.from(element.children)) resizeObserver.observe(child);
      redraw();
    };
    const mutationObserver = new MutationObserver(observeChildren);
    mutationObserver.observe(element, { childList: true });
    observeChildren();

    element.addEventListener("scroll", onScroll, { passive: true });
    document.addEventListener("pointermove", onPointerMove, { passive: true });
    return () => {
      clearTimeout(scrollTimer);
      resizeObserver.disconnect();
      mutationObserver.disconnect();
      element.removeEventListener("scroll", onScroll);
      document.removeEventListener("pointermove", onPointerMove);
    };
  }, [targetRef, topInset, bottomInset]);

  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    const element = targetRef.current;
    if (!element || event.button !== 0) return;
    event.preventDefault();
    event.stopPropagation();
    if (event.target !== thumbRef.current) {
      const barTop = event.currentTarget.getBoundingClientRect().top;
      element.scrollTop = scrollTopForTrackPress(readMetrics(element, topInset, bottomInset), event.clientY - barTop);
    }
    event.currentTarget.setPointerCapture(event.pointerId);
    drag.current = { pointerY: event.clientY, scrollTop: element.scrollTop };
    setDragging(true);
  };
  const onPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const element = targetRef.current;
    if (!element || !drag.current) return;
    const metrics = readMetrics(element, topInset, bottomInset);
    element.scrollTop = drag.current.scrollTop + scrollDeltaForThumbDrag(metrics, event.clientY - drag.current.pointerY);
  };
  const endDrag = () => {
    drag.current = null;
    setDragging(false);
  };

  const shown = !fits && (scrolling || nearGutter || hovered || dragging);
  return (
    <div
      className={`overlay-scrollbar${shown ? " shown" : ""}`}
      aria-hidden="true"
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={endDrag}
      onPointerCancel={endDrag}
      onPointerEnter={() => setHovered(true)}
      onPointerLeave={() => setHovered(false)}
    >
      <div ref={thumbRef} className={`overlay-scrollbar-thumb${dragging ? " dragging" : ""}`} />
    </div>
  );
}
