import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { createPortal } from "react-dom";

const DEFAULT_EXIT_MS = 200;
const FOCUSABLE =
  'button:not(:disabled), [href], input:not(:disabled), select:not(:disabled), textarea:not(:disabled), [tabindex]:not([tabindex="-1"])';

/** Open dialogs, topmost last: only the topmost one answers the keyboard. */
const modalStack: symbol[] = [];

/** True while any dialog is on screen, so page-level keys can stay out of its way. */
export function isAnyModalOpen(): boolean {
  return modalStack.length > 0;
}

export interface ModalProps {
  open: boolean;
  /** Reported once the dialog has left the screen after closing itself. */
  onClose: () => void;
  exitMs?: number;
  closeOnEscape?: boolean;
  /** Enter pressed inside the card but not on a control; given the animated close. */
  onEnterKey?: (close: () => void) => void;
  cardClassName?: string;
  cardStyle?: CSSProperties;
  /** Accessible name of the dialog. */
  label: string;
  testId?: string;
  children: ReactNode | ((close: () => void) => ReactNode);
}

/** Mount state of a dialog that animates in and out: it stays mounted through its exit. */
function useModalPresence(open: boolean, exitMs: number, onClose: () => void) {
  const [mounted, setMounted] = useState(open);
  const [exiting, setExiting] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  const leave = useCallback(
    (report: boolean) => {
      clearTimeout(timer.current);
      setExiting(true);
      timer.current = setTimeout(() => {
        setMounted(false);
        setExiting(false);
        if (report) onCloseRef.current();
      }, exitMs);
    },
    [exitMs],
  );

  useEffect(() => {
    if (open) {
      clearTimeout(timer.current);
      setMounted(true);
      setExiting(false);
    } else if (mounted && !exiting) {
      leave(false);
    }
    // Only a change of `open` starts or stops a transition.
  }, [open]);

  useEffect(() => () => clearTimeout(timer.current), []);

  const close = useCallback(() => {
    if (!exiting) leave(true);
  }, [exiting, leave]);

  return { mounted, exiting, close };
}

function isControl(target: EventTarget | null): boolean {
  return target instanceof Element && !!target.closest("button, a, input, textarea, select");
}

/**
 * The layer every dialog is drawn on: dims and blurs the page, centres the card,
 * closes on a click outside the card (and on Escape unless told otherwise).
 */
export function Modal({
  open,
  onClose,
  exitMs = DEFAULT_EXIT_MS,
  closeOnEscape = true,
  onEnterKey,
  cardClassName,
  cardStyle,
  label,
  testId,
  children,
}: ModalProps) {
  const { mounted, exiting, close } = useModalPresence(open, exitMs, onClose);
  if (!mounted) return null;
  return createPortal(
    <ModalLayer
      exiting={exiting}
      exitMs={exitMs}
      close={close}
      closeOnEscape={closeOnEscape}
      onEnterKey={onEnterKey}
      cardClassName={cardClassName}
      cardStyle={cardStyle}
      label={label}
      testId={testId}
    >
      {typeof children === "function" ? children(close) : children}
    </ModalLayer>,
    document.body,
  );
}

interface ModalLayerProps {
  exiting: boolean;
  exitMs: number;
  close: () => void;
  closeOnEscape: boolean;
  onEnterKey?: (close: () => void) => void;
  cardClassName?: string;
  cardStyle?: CSSProperties;
  label: string;
  testId?: string;
  children: ReactNode;
}

function ModalLayer({
  exiting,
  exitMs,
  close,
  closeOnEscape,
  onEnterKey,
  cardClassName,
  cardStyle,
  label,
  testId,
  children,
}: ModalLayerProps) {
  const cardRef = useRef<HTMLDivElement>(null);
  const pressStartedOnLayer = useRef(false);
  const keys = useRef({ close, closeOnEscape, onEnterKey, exiting });
  keys.current = { close, closeOnEscape, onEnterKey, exiting };

  // Layout effect: the dialog must leave the stack in the same commit that removes it from the page, or a key
  // pressed just after it vanished would still be held back from the screen beneath.
  useLayoutEffect(() => {
    const id = Symbol("modal");
    modalStack.push(id);
    const previousFocus = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    // Focus moves in: to the control marked as the safe start, or the card; a field that took focus keeps it.
    const card = cardRef.current;
    if (card && !card.contains(document.activeElement)) {
      (card.querySelector<HTMLElement>("[data-initial-focus]") ?? card).focus({ preventScroll: true });
    }

    const onKeyDown = (event: KeyboardEvent) => {
      if (modalStack[modalStack.length - 1] !== id || keys.current.exiting) return;
      const card = cardRef.current;
      if (event.key === "Escape") {
        event.preventDefault();
        if (keys.current.closeOnEscape) keys.current.close();
      } else if (event.key === "Enter" && keys.current.onEnterKey && !isControl(event.target)) {
        event.preventDefault();
        keys.current.onEnterKey(keys.current.close);
      } else if (event.key === "Tab" && card) {
        trapTab(event, card);
      }
    };
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("keydown", onKeyDown);
      modalStack.splice(modalStack.indexOf(id), 1);
      if (previousFocus?.isConnected) previousFocus.focus({ preventScroll: true });
    };
  }, []);

  const phase = exiting ? "exiting" : "entering";
  const duration = { animationDuration: `${exitMs}ms` };
  return (
    <div
      className={`modal-overlay modal-overlay-${phase}`}
      style={exiting ? duration : undefined}
      data-testid={testId}
      onMouseDown={(event) => {
        pressStartedOnLayer.current = event.target === event.currentTarget;
      }}
      onClick={(event) => {
        if (pressStartedOnLayer.current && event.target === event.currentTarget) close();
        pressStartedOnLayer.current = false;
      }}
    >
      <div
        ref={cardRef}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
        className={`modal-card modal-card-${phase}${cardClassName ? ` ${cardClassName}` : ""}`}
        style={exiting ? { ...cardStyle, ...duration } : cardStyle}
      >
        {children}
      </div>
    </div>
  );
}

/** Keeps Tab and Shift+Tab inside the card. */
function trapTab(event: KeyboardEvent, card: HTMLElement) {
  const focusable = Array.from(card.querySelectorAll<HTMLElement>(FOCUSABLE));
  if (focusable.length === 0) {
    event.preventDefault();
    return;
  }
  const first = focusable[0];
  const last = focusable[focusable.length - 1];
  const active = document.activeElement;
  if (event.shiftKey && (active === first || active === card)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (active === last || !card.contains(active))) {
    event.preventDefault();
    first.focus();
  }
}
