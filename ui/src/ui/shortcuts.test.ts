import { describe, expect, test } from "vitest";
import { isTextEntry, shortcutOf, type KeyPress, type ShortcutAction } from "./shortcuts";

const press = (key: string, code: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  key,
  code,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe("keyboard shortcuts", () => {
  test.each<[string, KeyPress, ShortcutAction | null]>([
    ["Ctrl+N", press("n", "KeyN", { ctrlKey: true }), "newTransaction"],
    ["Ctrl+N in the Russian layout", press("т", "KeyN", { ctrlKey: true }), "newTransaction"],
    ["Ctrl+F", press("f", "KeyF", { ctrlKey: true }), "search"],
    ["Ctrl+1", press("1", "Digit1", { ctrlKey: true }), "home"],
    ["Ctrl+2", press("2", "Digit2", { ctrlKey: true }), "analytics"],
    ["Ctrl+3", press("3", "Digit3", { ctrlKey: true }), "settings"],
    ["Alt+Left", press("ArrowLeft", "ArrowLeft", { altKey: true }), "previousMonth"],
    ["Alt+Right", press("ArrowRight", "ArrowRight", { altKey: true }), "nextMonth"],
    ["Ctrl+Z", press("z", "KeyZ", { ctrlKey: true }), "undo"],
    ["Ctrl+/", press("/", "Slash", { ctrlKey: true }), "help"],
    ["F1", press("F1", "F1"), "help"],
    ["Ctrl+Shift+Z is not undo", press("Z", "KeyZ", { ctrlKey: true, shiftKey: true }), null],
    ["a plain N", press("n", "KeyN"), null],
    ["a plain Left", press("ArrowLeft", "ArrowLeft"), null],
    ["Ctrl+Alt+N", press("n", "KeyN", { ctrlKey: true, altKey: true }), null],
    ["Escape is left to dialogs and screens", press("Escape", "Escape"), null],
  ])("%s", (_name, keyPress, action) => {
    expect(shortcutOf(keyPress, false)).toBe(action);
  });

  test.each(["KeyN", "KeyF", "KeyZ", "Digit1"])("Ctrl+%s does nothing while a text field has focus", (code) => {
    expect(shortcutOf(press("x", code, { ctrlKey: true }), true)).toBeNull();
  });

  test.each<[string, () => HTMLElement, boolean]>([
    ["a text input", () => document.createElement("input"), true],
    ["a search input", () => Object.assign(document.createElement("input"), { type: "search" }), true],
    ["a checkbox", () => Object.assign(document.createElement("input"), { type: "checkbox" }), false],
    ["a text area", () => document.createElement("textarea"), true],
    ["a select", () => document.createElement("select"), true],
    ["a button", () => document.createElement("button"), false],
  ])("%s takes typed keys: %s", (_name, make, expected) => {
    expect(isTextEntry(make())).toBe(expected);
  });
});
