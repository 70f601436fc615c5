import { useCallback, useEffect, useReducer, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useApp } from "../../binding/AppContext";
import {
  initialPinEntry,
  pinEntryReducer,
  pinKeyEvent,
  PIN_DIGITS,
  type PinEffect,
  type PinEntryState,
  type PinEvent,
  type PinMode,
} from "../../model/rules/pinEntry";
import { pinOf } from "../../model/rules/pin";
import type { TextKey } from "../../ui/i18n";
import { Icon } from "../../ui/Icon";
import { useT } from "../../ui/LanguageContext";
import "./pin.css";

export interface PinScreenProps {
  mode: PinMode;
  /** Called with the text of the success toast; settings modes only. */
  onSuccess?: (message: string) => void;
  onCancel?: () => void;
  /** The window frame's bars, drawn by the shell above and below the layer's column. */
  titleBar: ReactNode;
  footer: ReactNode;
}

const STEP_TEXTS: Record<Exclude<PinMode, "unlock">, Partial<Record<PinEntryState["step"], [TextKey, TextKey]>>> = {
  set: { enter_new: ["pin.setTitle", "pin.setHint"], confirm_new: ["pin.confirmTitle", "pin.setConfirmHint"] },
  change: {
    verify_current: ["pin.changeTitle", "pin.changeHint"],
    enter_new: ["pin.newTitle", "pin.newHint"],
    confirm_new: ["pin.confirmTitle", "pin.changeConfirmHint"],
  },
  disable: { verify_current: ["pin.disableTitle", "pin.disableHint"] },
};

const ERROR_TEXTS: Record<NonNullable<PinEntryState["error"]>, TextKey> = {
  incorrect: "pin.incorrect",
  mismatch: "pin.mismatch",
};

type Timers = Map<PinEvent["type"], ReturnType<typeof setTimeout>>;

/** The machine's state plus a queue of effects the screen has yet to run. */
function usePinMachine(mode: PinMode) {
  const [{ state, effects }, dispatch] = useReducer(
    (current: { state: PinEntryState; effects: PinEffect[] }, event: PinEvent) => {
      const next = pinEntryReducer(current.state, event);
      return { state: next.state, effects: [...current.effects, ...next.effects] };
    },
    mode,
    (initialMode) => ({ state: initialPinEntry(initialMode), effects: [] }),
  );
  return { state, effects, dispatch };
}

/** The PIN screen over the whole window: unlocks the page, or sets, changes or switches off the PIN. */
export default function PinScreen({ mode, onSuccess, onCancel, titleBar, footer }: PinScreenProps) {
  const t = useT();
  const storedPin = useApp((app) => pinOf(app.data.settings));
  const user = useApp((app) => app.currentUser);
  const unlockApp = useApp((app) => app.unlockApp);
  const updatePinCode = useApp((app) => app.updatePinCode);
  const logoutGoogle = useApp((app) => app.logoutGoogle);
  const showFailure = useApp((app) => app.showFailure);
  const { state, effects, dispatch } = usePinMachine(mode);
  const handled = useRef(0);
  const timers = useRef<Timers>(new Map());
  const mounted = useRef(true);
  const storedPinRef = useRef(storedPin);
  storedPinRef.current = storedPin;
  const handlers = useRef({ onSuccess, onCancel });
  handlers.current = { onSuccess, onCancel };

  const runEffect = useCallback(
    (effect: PinEffect) => {
      switch (effect.type) {
        case "schedule": {
          clearTimeout(timers.current.get(effect.event));
          timers.current.set(
            effect.event,
            setTimeout(() => dispatch({ type: effect.event }), effect.ms),
          );
          return;
        }
        case "unlock":
          void unlockApp(effect.pin).then((unlocked) => {
            if (!unlocked && mounted.current) dispatch({ type: "unlockRefused" });
          });
          return;
        case "savePin":
          updatePinCode(effect.pin).then(
            () => handlers.current.onSuccess?.(t(`pin.${effect.success}`)),
            (error: unknown) => {
              console.error("Failed to save the PIN:", error);
              showFailure(error, "pin.saveFailed");
              handlers.current.onCancel?.();
            },
          );
          return;
        case "cancel":
          handlers.current.onCancel?.();
      }
    },
    [dispatch, unlockApp, updatePinCode, showFailure, t],
  );

  // Each effect runs once, in order, after the render that produced it.
  useEffect(() => {
    while (handled.current < effects.length) runEffect(effects[handled.current++]);
  }, [effects, runEffect]);

  useEffect(() => {
    mounted.current = true;
    const pending = timers.current;
    // Captured on the window so no other key handler acts while the screen is up.
    const onKeyDown = (event: KeyboardEvent) => {
      const meaning = pinKeyEvent(event);
      if (!meaning) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      if (event.repeat && meaning.type === "digit") return;
      dispatch(meaning.type === "digit" ? { ...meaning, storedPin: storedPinRef.current } : meaning);
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => {
      mounted.current = false;
      window.removeEventListener("keydown", onKeyDown, true);
      for (const timer of pending.values()) clearTimeout(timer);
      pending.clear();
    };
  }, [dispatch]);

  const [title, hint] =
    mode === "unlock"
      ? [user?.name || user?.email || "Zembra", t("pin.unlockHint")]
      : (STEP_TEXTS[mode][state.step] ?? STEP_TEXTS[mode].verify_current ?? ["pin.setTitle", "pin.setHint"]).map((key) => t(key));
  const error = state.error ? t(ERROR_TEXTS[state.error]) : null;

  return createPortal(
    <div className="pin-screen" role="dialog" aria-modal="true" aria-label={title} data-testid="pin-screen" data-mode={mode}>
      {titleBar}
      <div className="pin-center">
        <div className="pin-column">
          <div className="pin-heading" key={`${state.step}:${state.error ?? ""}`}>
            <h1 className="pin-title" data-testid="pin-title">
              {title}
            </h1>
            <p className={`pin-hint${error ? " error" : ""}`} data-testid="pin-hint" aria-live="polite">
              {error ?? hint}
            </p>
          </div>
          <div
            className={`pin-dots${state.shaking ? " shaking" : ""}${error ? " error" : ""}`}
            role="img"
            aria-label={t("pin.dotsLabel", { count: state.entry.length })}
            data-testid="pin-dots"
            data-filled={state.entry.length}
          >
            {Array.from({ length: PIN_DIGITS }, (_, index) => (
              <span
                key={index}
                className={`pin-dot${index < state.entry.length ? " filled" : ""}${index === state.newestDot ? " newest" : ""}`}
              />
            ))}
          </div>
          {mode === "unlock" ? (
            <button type="button" className="pin-action logout" data-testid="pin-logout" onClick={() => void logoutGoogle()}>
              <Icon name="logout" size={18} />
              {t("auth.logout")}
            </button>
          ) : (
            <button type="button" className="pin-action cancel" data-testid="pin-cancel" onClick={() => onCancel?.()}>
              {t("common.cancel")}
            </button>
          )}
        </div>
      </div>
      {footer}
    </div>,
    document.body,
  );
}
