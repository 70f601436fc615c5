import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAppStore } from "../../store/store";
import type { AppStore } from "../../store/types";
import { AppProvider } from "../../binding/AppContext";
import { MonthPicker } from "./MonthPicker";
import { Toast } from "./Toast";
import { reactRootPerTest } from "../../../tests/support/reactRoot";

const testRoot = reactRootPerTest();
let store: AppStore;

beforeEach(() => {
  vi.useFakeTimers();
  store = createAppStore();
  testRoot.render(
    <AppProvider store={store}>
      <MonthPicker />
      <Toast />
    </AppProvider>,
  );
});

afterEach(() => vi.useRealTimers());

const state = () => store.getState();
const elapse = (ms: number) => act(() => void vi.advanceTimersByTime(ms));
const run = (action: () => void) => act(action);
const clickOn = (element: Element) => act(() => void element.dispatchEvent(new MouseEvent("click", { bubbles: true })));
const rows = () => Array.from(document.querySelectorAll<HTMLElement>('.month-picker [role="option"]'));
const shownYear = () => document.querySelector('[data-testid="month-picker-year"]')!.textContent;
const yearArrow = (label: string) => document.querySelector<HTMLElement>(`.month-picker-year [aria-label="${label}"]`)!;

describe("month picker", () => {
  beforeEach(() => {
    run(() => {
      state().setSelectedYear(2024);
      state().setSelectedMonth(2);
      state().openDialog({ kind: "month" });
    });
  });

  it("opens on the selected year with the selected month marked", () => {
    expect(shownYear()).toBe("2024");
    expect(rows()).toHaveLength(12);
    expect(rows().map((row) => row.getAttribute("aria-selected"))).toEqual(Array.from({ length: 12 }, (_, month) => String(month === 2)));
    expect(rows()[0].textContent).toContain("January");
  });

  it("marks no month in another year, and choosing one selects that year", () => {
    clickOn(yearArrow("Next year"));
    expect(shownYear()).toBe("2025");
    expect(rows().some((row) => row.getAttribute("aria-selected") === "true")).toBe(false);
    clickOn(rows()[4]);
    expect([state().selectedYear, state().selectedMonth]).toEqual([2025, 4]);
    elapse(249);
    expect(state().dialog).toEqual({ kind: "month" });
    elapse(1);
    expect(state().dialog).toBeNull();
    expect(document.querySelector(".month-picker")).toBeNull();
  });

  it("has no bounds on the year", () => {
    for (let step = 0; step < 30; step++) clickOn(yearArrow("Previous year"));
    expect(shownYear()).toBe("1994");
  });

  it("goes back to the current month", () => {
    vi.setSystemTime(new Date(2026, 6, 15));
    clickOn(Array.from(document.querySelectorAll("button")).find((b) => b.textContent?.includes("Current Month"))!);
    expect([state().selectedYear, state().selectedMonth]).toEqual([2026, 6]);
  });

  it("closes without change on a click outside, after 250 ms", () => {
    const layer = document.querySelector(".modal-overlay")!;
    act(() => {
      layer.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
      layer.dispatchEvent(new MouseEvent("click", { bubbles: true }));
    });
    elapse(250);
    expect(state().dialog).toBeNull();
    expect([state().selectedYear, state().selectedMonth]).toEqual([2024, 2]);
  });
});

describe("toast", () => {
  const toast = () => document.querySelector<HTMLElement>('[data-testid="toast"]');

  it.each([
    ["success", "toast-success", "check_circle"],
    ["error", "toast-error", "error"],
  ] as const)("shows a %s toast with its look, then slides out", (type, className, glyph) => {
    run(() => state().showNotification("Saved", type));
    expect(toast()!.className).toContain(className);
    expect(toast()!.className).toContain("toast-fade-in");
    expect(toast()!.textContent).toContain(glyph);
    expect(toast()!.textContent).toContain("Saved");
    expect(toast()!.style.bottom).toBe("56px");
    elapse(3200);
    expect(toast()!.className).toContain("toast-fade-out");
    elapse(200);
    expect(toast()).toBeNull();
  });

  it("closes from its close glyph", () => {
    run(() => state().showNotification("Saved"));
    clickOn(toast()!.querySelector("button")!);
    expect(toast()!.className).toContain("toast-fade-out");
    elapse(200);
    expect(toast()).toBeNull();
  });
});
