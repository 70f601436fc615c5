// The PIN screen's steps as a pure machine: a key or a timer goes in, the next state and what the screen
// must do come out. The screen only runs the effects (timers, store calls) and draws the state.

export type PinMode = "unlock" | "set" | "change" | "disable";
export type PinStep = "enter_new" | "confirm_new" | "verify_current";
export type PinError = "incorrect" | "mismatch";
export type PinSuccess = "enabled" | "changed" | "disabled";

export const PIN_DIGITS = 4;
/** How long the dots shake after an error; the entry empties when it ends. */
export const PIN_SHAKE_MS = 500;
/** After a mismatch the first step comes back this much later. */
export const PIN_RESTART_MS = 600;

export interface PinEntryState {
  mode: PinMode;
  step: PinStep;
  /** The new PIN typed at "enter_new", compared at "confirm_new". */
  firstEntry: string | null;
  entry: string;
  /** Index of the dot filled last; it plays the pop. */
  newestDot: number | null;
  error: PinError | null;
  shaking: boolean;
}

export type PinEvent =
  /** `storedPin` is the document's PIN, or null when none is set. */
  | { type: "digit"; digit: string; storedPin: string | null }
  | { type: "erase" }
  | { type: "escape" }
  /** The store refused the PIN typed in mode "unlock". */
  | { type: "unlockRefused" }
  | { type: "shakeOver" }
  | { type: "restartOver" };

export type PinEffect =
  | { type: "unlock"; pin: string }
  /** Store the PIN (null switches it off), then report success. */
  | { type: "savePin"; pin: string | null; success: PinSuccess }
  | { type: "cancel" }
  | { type: "schedule"; event: "shakeOver" | "restartOver"; ms: number };

export interface PinTransition {
  state: PinEntryState;
  effects: PinEffect[];
}

export function initialPinEntry(mode: PinMode): PinEntryState {
  return {
    mode,
    step: mode === "set" ? "enter_new" : "verify_current",
    firstEntry: null,
    entry: "",
    newestDot: null,
    error: null,
    shaking: false,
  };
}

const unchanged = (state: PinEntryState): PinTransition => ({ state, effects: [] });

function showError(state: PinEntryState, error: PinError): PinTransition {
  const effects: PinEffect[] = [{ type: "schedule", event: "shakeOver", ms: PIN_SHAKE_MS }];
  if (error === "mismatch") effects.push({ type: "schedule", event: "restartOver", ms: PIN_RESTART_MS });
  return { state: { ...state, error, shaking: true }, effects };
}

/** Moves to a step with an empty entry. */
function toStep(state: PinEntryState, step: PinStep, firstEntry: string | null): PinTransition {
  return unchanged({ ...state, step, firstEntry, entry: "", newestDot: null });
}

/** The fourth digit is in: act by mode and step. */
function complete(state: PinEntryState, storedPin: string | null): PinTransition {
  const { mode, step, entry } = state;
  const matchesStored = entry === (storedPin ?? "");
  if (mode === "unlock") return { state, effects: [{ type: "unlock", pin: entry }] };
  if (mode === "disable") {
    return matchesStored ? { state, effects: [{ type: "savePin", pin: null, success: "disabled" }] } : showError(state, "incorrect");
  }
  if (step === "verify_current") return matchesStored ? toStep(state, "enter_new", null) : showError(state, "incorrect");
  if (step === "enter_new") return toStep(state, "confirm_new", entry);
  if (entry !== state.firstEntry) return showError(state, "mismatch");
  return { state, effects: [{ type: "savePin", pin: entry, success: mode === "set" ? "enabled" : "changed" }] };
}

export function pinEntryReducer(state: PinEntryState, event: PinEvent): PinTransition {
  switch (event.type) {
    case "digit": {
      if (state.entry.length >= PIN_DIGITS) return unchanged(state);
      const next = { ...state, error: null, newestDot: state.entry.length, entry: state.entry + event.digit };
      return next.entry.length === PIN_DIGITS ? complete(next, event.storedPin) : unchanged(next);
    }
    case "erase":
      if (!state.entry) return unchanged(state);
      return unchanged({ ...state, error: null, entry: state.entry.slice(0, -1), newestDot: null });
    case "escape":
      if (state.mode !== "unlock") return { state, effects: [{ type: "cancel" }] };
      return unchanged({ ...state, entry: "", newestDot: null, error: null });
    case "unlockRefused":
      return showError(state, "incorrect");
    case "shakeOver":
      return unchanged({ ...state, shaking: false, entry: "", newestDot: null });
    case "restartOver":
      return unchanged({ ...state, step: "enter_new", firstEntry: null });
  }
}

/** What a key means on the PIN screen; keys with a modifier, and every other key, mean nothing. */
export function pinKeyEvent(key: {
  key: string;
  code: string;
  ctrlKey?: boolean;
  altKey?: boolean;
  metaKey?: boolean;
}): { type: "digit"; digit: string } | { type: "erase" } | { type: "escape" } | null {
  if (key.ctrlKey || key.altKey || key.metaKey) return null;
  if (/^[0-9]$/.test(key.key)) return { type: "digit", digit: key.key };
  // The numeric pad gives its digit by position even with Num Lock off.
  const numpad = /^Numpad([0-9])$/.exec(key.code);
  if (numpad) return { type: "digit", digit: numpad[1] };
  if (key.key === "Backspace" || key.key === "Delete") return { type: "erase" };
  if (key.key === "Escape") return { type: "escape" };
  return null;
}
