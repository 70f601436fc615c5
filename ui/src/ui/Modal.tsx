import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { createPortal } from "react-dom";

const DEFAULT_EXIT_MS = 200;
const FOCUSABLE =
  'button:not(:disabled), [href], input:not(:disabled), select:not(:disabled), textarea:not(:disabled), [tabindex]:not([tabindex="-1"])';

/**
 * Where focus goes when a dialog closes: the control that had it when the dialog opened; when that control
 * has gone, a control still on the page near where it was, or where the dialog it sat in would return to
 * (an editor that hands over to another dialog closes first).
 */
interface FocusReturn {
  control: HTMLElement | null;
  /** The control's containers outside any dialog, nearest first. */
  containers: HTMLElement[];
  /** The return of the dialog the control sat in. */
  outer: FocusReturn | null;
}

interface OpenModal {
  id: symbol;
  card: HTMLElement | null;
  focusReturn: FocusReturn;
}

/** Open dialogs, topmost last: only the topmost one answers the keyboard. */
const modalStack: OpenModal[] = [];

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
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only a change of `open` starts or stops a transition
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
  // Read while rendering: a field inside that takes focus on mount has it by the time effects run.
  const [opener] = useState(() => document.activeElement);
  const keys = useRef({ close, closeOnEscape, onEnterKey, exiting });
  keys.current = { close, closeOnEscape, onEnterKey, exiting };

  // Layout effect: the dialog must leave the stack in the same commit that removes it from the page, or a key
  // pressed just after it vanished would still be held back from the screen beneath.
  useLayoutEffect(() => {
    const id = Symbol("modal");
    const focusReturn = focusReturnFrom(opener);
    modalStack.push({ id, card: cardRef.current, focusReturn });
    // Focus moves in: to the control marked as the safe start, or the card; a field that took focus keeps it.
    const card = cardRef.current;
    if (card && !card.contains(document.activeElement)) {
      (card.querySelector<HTMLElement>("[data-initial-focus]") ?? card).focus({ preventScroll: true });
    }

    const onKeyDown = (event: KeyboardEvent) => {
      if (modalStack[modalStack.length - 1]?.id !== id || keys.current.exiting) return;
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
      modalStack.splice(
        modalStack.findIndex((open) => open.id === id),
        1,
      );
      // Focus that has already moved on (into the dialog this one handed over to) stays where it is.
      const focus = document.activeElement;
      if (!focus || focus === document.body || card?.contains(focus)) returnFocus(focusReturn);
    };
  }, [opener]);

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

function focusReturnFrom(element: Element | null): FocusReturn {
  const control = element instanceof HTMLElement && element !== document.body ? element : null;
  const outer = control ? modalStack.find((open) => open.card?.contains(control)) : undefined;
  if (outer) return { control, containers: [], outer: outer.focusReturn };
  const containers: HTMLElement[] = [];
  for (let parent = control?.parentElement; parent && parent !== document.body; parent = parent.parentElement) containers.push(parent);
  return { control, containers, outer: null };
}

function returnFocus(target: FocusReturn | null) {
  if (!target) return;
  if (target.control?.isConnected) {
    target.control.focus({ preventScroll: true });
    return;
  }
  // The control went with what the dialog removed: the nearest container still shown offers its first control.
  for (const container of target.containers) {
    if (!container.isConnected) continue;
    const neighbour = container.querySelector<HTMLElement>(FOCUSABLE);
    if (neighbour) {
      neighbour.focus({ preventScroll: true });
      return;
    }
  }
  returnFocus(target.outer);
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
