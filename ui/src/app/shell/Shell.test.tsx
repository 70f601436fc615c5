import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { dateKey } from "../../model/rules/dates";
import { createAppStore } from "../../store/store";
import type { AppStore } from "../../store/types";
import { AppProvider } from "../../binding/AppContext";
import { Shell } from "./Shell";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// Without a host the store keeps documents in Web Storage, and a session without tokens
// makes every sync answer "not signed in" without touching the network.
const ACCOUNT = { id: "acc1", email: "person@example.test", name: "Person" };
const FOLDER_KEY = "zembra_data_user_acc1";

function documentWith(settings: Record<string, unknown>, planned: unknown[] = []) {
  return JSON.stringify({
    settings: { initialBalance: 0, currency: "USD", createdAt: "2025-01-01T00:00:00.000Z", ...settings },
    transactions: [],
    categories: [],
    goals: [],
    plannedExpenses: planned,
    activities: [],
  });
}

const dueToday = () => [{ id: "plan-1-aaaaa", title: "Rent", amount: 1500, date: dateKey(), createdAt: "2025-01-01T00:00:00.000Z" }];

let container: HTMLDivElement;
let root: Root | null = null;
let store: AppStore;

function start() {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  store = createAppStore({ environment: { fetch: () => Promise.reject(new TypeError("Failed to fetch")) } });
  act(() =>
    root!.render(
      <AppProvider store={store}>
        <Shell />
      </AppProvider>,
    ),
  );
}

function stop() {
  if (root) act(() => root!.unmount());
  root = null;
  container?.remove();
}

async function until(condition: () => boolean, what: string) {
  for (let waited = 0; waited < 5000; waited += 20) {
    if (condition()) return;
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
  }
  throw new Error(`timed out waiting for ${what}`);
}

const shown = (testId: string) => document.querySelector(`[data-testid="${testId}"]`) !== null;
const started = () => until(() => store.getState().loadingStage === "idle" && !shown("loading-screen"), "start-up");

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});
afterEach(stop);

describe("choice of screen", () => {
  it("shows the sign-in view behind the loading screen when nobody is signed in", async () => {
    start();
    expect(shown("loading-screen")).toBe(true);
    expect(shown("sign-in-view")).toBe(true);
    await started();
    expect(shown("sign-in-view")).toBe(true);
  });

  it.each([
    ["with neither currency mark: the currency setup", {}, false, "currency-setup"],
    ["with only the Web Storage mark: the main shell", {}, true, "main-shell"],
    ["with only the document's mark: the main shell", { isCurrencyConfigured: true }, false, "main-shell"],
    ["with a PIN: the PIN screen, never the pages", { isCurrencyConfigured: true, pinCode: "1234" }, false, "pin-screen"],
  ])("a stored account %s", async (_, settings, webMark, screen) => {
    sessionStorage.setItem("zembra_auth_user", JSON.stringify(ACCOUNT));
    localStorage.setItem(FOLDER_KEY, documentWith(settings));
    if (webMark) localStorage.setItem("zembra_currency_configured_acc1", "true");
    start();
    await started();
    await until(() => shown(screen), screen);
    expect(shown("main-shell")).toBe(screen === "main-shell");
  });
});

describe("daily reminder", () => {
  const reminderShown = () => shown("planned-reminder");

  it("shows today's payments once, and not again on the next start the same day", async () => {
    sessionStorage.setItem("zembra_auth_user", JSON.stringify(ACCOUNT));
    localStorage.setItem(FOLDER_KEY, documentWith({ isCurrencyConfigured: true }, dueToday()));
    start();
    await until(reminderShown, "the reminder");
    expect(document.querySelector('[data-testid="planned-reminder"]')!.textContent).toContain("Rent");
    stop();
    start();
    await started();
    await act(() => new Promise((resolve) => setTimeout(resolve, 100)));
    expect(reminderShown()).toBe(false);
  });

  it("waits for the unlock of a PIN account, with toasts low while locked", async () => {
    sessionStorage.setItem("zembra_auth_user", JSON.stringify(ACCOUNT));
    localStorage.setItem(FOLDER_KEY, documentWith({ isCurrencyConfigured: true, pinCode: "1234" }, dueToday()));
    start();
    await started();
    expect(reminderShown()).toBe(false);
    expect(localStorage.getItem("zembra_planned_reminder_acc1")).toBeNull();
    act(() => store.getState().showNotification("Wrong PIN", "error"));
    expect(document.querySelector<HTMLElement>('[data-testid="toast"]')!.style.bottom).toBe("12px");
    await act(async () => void (await store.getState().unlockApp("1234")));
    await until(reminderShown, "the reminder after unlocking");
    expect(shown("main-shell")).toBe(true);
  });
});

describe("detail screens", () => {
  async function mainShell() {
    sessionStorage.setItem("zembra_auth_user", JSON.stringify(ACCOUNT));
    localStorage.setItem(FOLDER_KEY, documentWith({ isCurrencyConfigured: true }));
    start();
    await started();
    act(() => store.getState().openDetail("goals"));
  }
  const slotOpen = () => document.querySelector('[data-testid="detail-goals"]')!.classList.contains("open");
  const pagesInert = () => document.querySelector(".page-layer")!.hasAttribute("inert");

  it("slide over the pages, which take no input, and go back on Escape", async () => {
    await mainShell();
    expect([slotOpen(), pagesInert()]).toEqual([true, true]);
    act(() => void document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(store.getState().detail).toBeNull();
    expect([slotOpen(), pagesInert()]).toEqual([false, false]);
  });

  it("join the shell once its first screen is drawn, and one opened before then is drawn at once", async () => {
    sessionStorage.setItem("zembra_auth_user", JSON.stringify(ACCOUNT));
    localStorage.setItem(FOLDER_KEY, documentWith({ isCurrencyConfigured: true }));
    start();
    await started();
    stop();
    // Timers stepped by hand: counting real tasks races with them on a busy machine.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      container = document.createElement("div");
      document.body.append(container);
      root = createRoot(container);
      act(() => {
        root!.render(
          <AppProvider store={store}>
            <Shell />
          </AppProvider>,
        );
        store.getState().openDetail("goals");
      });
      const drawn = (id: string) => document.querySelector(`[data-testid="detail-${id}"]`)!.childElementCount > 0;
      expect([drawn("goals"), drawn("operations")]).toEqual([true, false]);
      const stepUntil = (condition: () => boolean) => {
        for (let step = 0; !condition(); step++) {
          if (step === 100) throw new Error("the hidden detail screens were never drawn");
          act(() => void vi.advanceTimersToNextTimer());
        }
      };
      // One a task, so no single task draws them all.
      stepUntil(() => drawn("operations"));
      expect([drawn("categories"), drawn("planning")]).toEqual([false, false]);
      stepUntil(() => drawn("categories") && drawn("planning"));
    } finally {
      vi.useRealTimers();
    }
  });

  it.each(["home-transactions-details", "home-categories-details", "home-goals-details", "home-planning-details"])(
    "take focus in from %s as they open, and give it back on Escape",
    async (opener) => {
      sessionStorage.setItem("zembra_auth_user", JSON.stringify(ACCOUNT));
      localStorage.setItem(FOLDER_KEY, documentWith({ isCurrencyConfigured: true }));
      start();
      await started();
      const button = document.querySelector<HTMLButtonElement>(`[data-testid="${opener}"]`)!;
      act(() => {
        button.focus();
        button.click();
      });
      const slot = document.querySelector(".detail-slot.open")!;
      expect(document.activeElement).toBe(slot.querySelector("button"));
      expect(document.activeElement?.textContent).toBe("arrow_back");
      act(() => void document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
      expect(document.activeElement).toBe(button);
    },
  );

  it("close when a page is chosen, and the chosen page shows", async () => {
    await mainShell();
    const settings = document.querySelector('[data-testid="nav-settings"]')!;
    act(() => void settings.dispatchEvent(new MouseEvent("click", { bubbles: true })));
    expect(store.getState().detail).toBeNull();
    expect(settings.getAttribute("aria-current")).toBe("page");
    expect(document.querySelector('[data-testid="page-settings"]')!.hasAttribute("inert")).toBe(false);
  });
});

describe("keyboard shortcuts in the main shell", () => {
  async function mainShell() {
    sessionStorage.setItem("zembra_auth_user", JSON.stringify(ACCOUNT));
    localStorage.setItem(FOLDER_KEY, documentWith({ isCurrencyConfigured: true }));
    start();
    await started();
  }
  const key = (init: KeyboardEventInit, target: EventTarget = document.body) =>
    act(() => void target.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init })));

  it.each<[string, KeyboardEventInit, () => unknown, unknown]>([
    [
      "Ctrl+N opens a new transaction",
      { key: "n", code: "KeyN", ctrlKey: true },
      () => store.getState().dialog,
      { kind: "addTransaction" },
    ],
    ["Ctrl+2 shows analytics", { key: "2", code: "Digit2", ctrlKey: true }, () => store.getState().page, "analytics"],
    ["Ctrl+F opens the operations", { key: "f", code: "KeyF", ctrlKey: true }, () => store.getState().detail, "operations"],
    [
      "Alt+Right shows the next month",
      { key: "ArrowRight", code: "ArrowRight", altKey: true },
      () => (store.getState().selectedMonth + 11) % 12,
      new Date().getMonth(),
    ],
  ])("%s", async (_name, init, read, expected) => {
    await mainShell();
    key(init);
    await until(() => JSON.stringify(read()) === JSON.stringify(expected), "the shortcut's effect");
  });

  it("does nothing while a text field has focus, and F1 lists the shortcuts", async () => {
    await mainShell();
    const field = document.createElement("input");
    document.querySelector('[data-testid="main-shell"]')!.append(field);
    field.focus();
    key({ key: "n", code: "KeyN", ctrlKey: true }, field);
    expect(store.getState().dialog).toBeNull();
    field.remove();
    key({ key: "F1", code: "F1" });
    await until(() => shown("shortcuts-help"), "the shortcuts help");
    expect(document.querySelector('[data-testid="shortcuts-help"]')!.textContent).toContain("Ctrl+Z");
  });
});
