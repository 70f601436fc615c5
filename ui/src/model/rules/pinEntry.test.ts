import { describe, expect, test } from "vitest";
import {
  initialPinEntry,
  pinEntryReducer,
  pinKeyEvent,
  PIN_RESTART_MS,
  PIN_SHAKE_MS,
  type PinEffect,
  type PinEntryState,
  type PinEvent,
  type PinMode,
} from "./pinEntry";

/** Typed keys: digits, "<" erase, "!" escape, "R" refused unlock, "S" shake over, "T" restart over. */
function run(mode: PinMode, keys: string, storedPin: string | null) {
  let state = initialPinEntry(mode);
  const effects: PinEffect[] = [];
  for (const key of keys) {
    const event: PinEvent =
      key === "<"
        ? { type: "erase" }
        : key === "!"
          ? { type: "escape" }
          : key === "R"
            ? { type: "unlockRefused" }
            : key === "S"
              ? { type: "shakeOver" }
              : key === "T"
                ? { type: "restartOver" }
                : { type: "digit", digit: key, storedPin };
    const before = JSON.stringify(state);
    const next = pinEntryReducer(state, event);
    expect(JSON.stringify(state)).toBe(before); // never changed in place
    state = next.state;
    effects.push(...next.effects);
  }
  return { state, effects };
}

const shake = { type: "schedule", event: "shakeOver", ms: PIN_SHAKE_MS };
const restart = { type: "schedule", event: "restartOver", ms: PIN_RESTART_MS };

interface Row {
  name: string;
  mode: PinMode;
  keys: string;
  stored: string | null;
  expect: Partial<PinEntryState>;
  effects: unknown[];
}

const rows: Row[] = [
  {
    name: "unlock sends the fourth digit's entry to the store",
    mode: "unlock",
    keys: "1234",
    stored: "1234",
    expect: { entry: "1234" },
    effects: [{ type: "unlock", pin: "1234" }],
  },
  {
    name: "unlock refused: error, shake, entry kept until the shake ends",
    mode: "unlock",
    keys: "9999R",
    stored: "1234",
    expect: { error: "incorrect", shaking: true, entry: "9999" },
    effects: [{ type: "unlock", pin: "9999" }, shake],
  },
  {
    name: "the shake's end empties the entry and keeps the error",
    mode: "unlock",
    keys: "9999RS",
    stored: "1234",
    expect: { error: "incorrect", shaking: false, entry: "", newestDot: null },
    effects: [{ type: "unlock", pin: "9999" }, shake],
  },
  {
    name: "digits during the shake are ignored: the entry is full",
    mode: "unlock",
    keys: "9999R55",
    stored: "1234",
    expect: { entry: "9999", error: "incorrect" },
    effects: [{ type: "unlock", pin: "9999" }, shake],
  },
  {
    name: "erase during the shake removes a digit and clears the error",
    mode: "unlock",
    keys: "9999R<",
    stored: "1234",
    expect: { entry: "999", error: null, newestDot: null },
    effects: [{ type: "unlock", pin: "9999" }, shake],
  },
  {
    name: "the next digit clears the error",
    mode: "unlock",
    keys: "9999RS1",
    stored: "1234",
    expect: { entry: "1", error: null, newestDot: 0 },
    effects: [{ type: "unlock", pin: "9999" }, shake],
  },
  {
    name: "escape in unlock only clears the entry",
    mode: "unlock",
    keys: "12!",
    stored: "1234",
    expect: { entry: "", newestDot: null, mode: "unlock" },
    effects: [],
  },
  { name: "erase with nothing typed changes nothing", mode: "unlock", keys: "<", stored: "1234", expect: { entry: "" }, effects: [] },
  {
    name: "the newest dot is the index just filled",
    mode: "set",
    keys: "12",
    stored: null,
    expect: { entry: "12", newestDot: 1 },
    effects: [],
  },
  {
    name: "set: the first entry leads to the confirmation",
    mode: "set",
    keys: "4321",
    stored: null,
    expect: { step: "confirm_new", firstEntry: "4321", entry: "", newestDot: null },
    effects: [],
  },
  {
    name: "set: a matching confirmation saves it",
    mode: "set",
    keys: "43214321",
    stored: null,
    expect: { step: "confirm_new" },
    effects: [{ type: "savePin", pin: "4321", success: "enabled" }],
  },
  {
    name: "set: a mismatch shakes and schedules the restart",
    mode: "set",
    keys: "43211111",
    stored: null,
    expect: { error: "mismatch", step: "confirm_new" },
    effects: [shake, restart],
  },
  {
    name: "set: after the restart the first step is back, the mismatch text stays",
    mode: "set",
    keys: "43211111ST",
    stored: null,
    expect: { error: "mismatch", step: "enter_new", firstEntry: null, entry: "" },
    effects: [shake, restart],
  },
  {
    name: "change: a wrong current PIN stays at the check",
    mode: "change",
    keys: "0000",
    stored: "1234",
    expect: { step: "verify_current", error: "incorrect" },
    effects: [shake],
  },
  {
    name: "change: current, new and confirmation save the new PIN",
    mode: "change",
    keys: "123455555555",
    stored: "1234",
    expect: { step: "confirm_new" },
    effects: [{ type: "savePin", pin: "5555", success: "changed" }],
  },
  {
    name: "change without a stored PIN never matches four digits",
    mode: "change",
    keys: "0000",
    stored: null,
    expect: { error: "incorrect" },
    effects: [shake],
  },
  {
    name: "disable: the right PIN switches it off",
    mode: "disable",
    keys: "1234",
    stored: "1234",
    expect: { step: "verify_current" },
    effects: [{ type: "savePin", pin: null, success: "disabled" }],
  },
  {
    name: "disable: a wrong PIN is refused",
    mode: "disable",
    keys: "1235",
    stored: "1234",
    expect: { error: "incorrect", shaking: true },
    effects: [shake],
  },
  {
    name: "escape leaves a settings mode at any step",
    mode: "change",
    keys: "12345!",
    stored: "1234",
    expect: { step: "enter_new", entry: "5" },
    effects: [{ type: "cancel" }],
  },
];

describe("PIN screen steps", () => {
  test.each(rows)("$name", ({ mode, keys, stored, expect: expected, effects }) => {
    const result = run(mode, keys, stored);
    expect(result.state).toMatchObject(expected);
    expect(result.effects).toEqual(effects);
  });

  test("set starts at the new PIN; the others at the current one", () => {
    expect(initialPinEntry("set").step).toBe("enter_new");
    for (const mode of ["unlock", "change", "disable"] as const) expect(initialPinEntry(mode).step).toBe("verify_current");
  });
});

describe("PIN screen keys", () => {
  test.each([
    { name: "main row digit", key: { key: "7", code: "Digit7" }, means: { type: "digit", digit: "7" } },
    { name: "numeric pad with Num Lock", key: { key: "3", code: "Numpad3" }, means: { type: "digit", digit: "3" } },
    { name: "numeric pad without Num Lock", key: { key: "End", code: "Numpad1" }, means: { type: "digit", digit: "1" } },
    { name: "Backspace", key: { key: "Backspace", code: "Backspace" }, means: { type: "erase" } },
    { name: "Delete", key: { key: "Delete", code: "Delete" }, means: { type: "erase" } },
    { name: "Escape", key: { key: "Escape", code: "Escape" }, means: { type: "escape" } },
    { name: "a letter", key: { key: "a", code: "KeyA" }, means: null },
    { name: "Enter", key: { key: "Enter", code: "Enter" }, means: null },
    { name: "a shortcut with a digit", key: { key: "1", code: "Digit1", ctrlKey: true }, means: null },
    { name: "a shifted symbol on a digit key", key: { key: "!", code: "Digit1" }, means: null },
  ])("$name", ({ key, means }) => {
    expect(pinKeyEvent(key)).toEqual(means);
  });
});
