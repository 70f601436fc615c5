import { act, Component, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AppState, AppStore } from "../store/types";
import { AppProvider, useApp } from "./AppContext";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** A store holding only what these tests read; the binding does not look inside the state. */
function fakeStore(): AppStore & { set(month: number): void; starts: number; stops: number } {
  let state = { selectedMonth: 0 } as AppState;
  const listeners = new Set<() => void>();
  const store = {
    starts: 0,
    stops: 0,
    getState: () => state,
    subscribe: (listener: () => void) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    start: () => {
      store.starts += 1;
      return () => (store.stops += 1);
    },
    set(month: number) {
      state = { ...state, selectedMonth: month };
      for (const listener of listeners) listener();
    },
  };
  return store;
}

function MonthLabel() {
  return <span>{useApp().selectedMonth}</span>;
}

class CatchError extends Component<{ children: ReactNode }, { message: string | null }> {
  state = { message: null as string | null };
  static getDerivedStateFromError(error: Error) {
    return { message: error.message };
  }
  render() {
    return this.state.message ?? this.props.children;
  }
}

let container: HTMLDivElement;
let root: Root;

beforeEach(() => {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

describe("the React binding", () => {
  it("re-renders readers when the store changes, and starts and stops the store with the provider", () => {
    const store = fakeStore();
    act(() => root.render(<AppProvider store={store}><MonthLabel /></AppProvider>));
    expect(container.textContent).toBe("0");
    expect(store.starts).toBe(1);
    act(() => store.set(7));
    expect(container.textContent).toBe("7");
    act(() => root.render(<div />));
    expect(store.stops).toBe(1);
  });

  it("refuses to be read outside a provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    act(() => root.render(<CatchError><MonthLabel /></CatchError>));
    expect(container.textContent).toBe("useApp must be used within an AppProvider");
  });
});
