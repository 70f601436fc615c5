import { act, Component, type ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import type { AppState, AppStore } from "../store/types";
import { getDefaultCurrency } from "../ui/format";
import { AppProvider, useApp } from "./AppContext";
import { reactRootPerTest } from "../../tests/support/reactRoot";

/** A store holding only what these tests read; the binding does not look inside the state. */
function fakeStore(): AppStore & { set(month: number): void; change(patch: Partial<AppState>): void; starts: number; stops: number } {
  let state = { selectedMonth: 0, selectedYear: 2025, currency: "RUB", language: "en" } as AppState;
  const listeners = new Set<() => void>();
  const store = {
    starts: 0,
    stops: 0,
    getState: () => state,
    subscribe: (listener: () => void) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    bootstrap: () => undefined,
    start: () => {
      store.starts += 1;
      return () => (store.stops += 1);
    },
    set(month: number) {
      store.change({ selectedMonth: month });
    },
    change(patch: Partial<AppState>) {
      state = { ...state, ...patch };
      for (const listener of listeners) listener();
    },
  };
  return store;
}

function MonthLabel() {
  return <span>{useApp((state) => state.selectedMonth)}</span>;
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

const testRoot = reactRootPerTest();

describe("the React binding", () => {
  it("re-renders readers when the store changes, and starts and stops the store with the provider", () => {
    const store = fakeStore();
    testRoot.render(
      <AppProvider store={store}>
        <MonthLabel />
      </AppProvider>,
    );
    expect(testRoot.container.textContent).toBe("0");
    expect(store.starts).toBe(1);
    act(() => store.set(7));
    expect(testRoot.container.textContent).toBe("7");
    testRoot.render(<div />);
    expect(store.stops).toBe(1);
  });

  it("refuses to be read outside a provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    testRoot.render(
      <CatchError>
        <MonthLabel />
      </CatchError>,
    );
    expect(testRoot.container.textContent).toBe("useApp must be used within an AppProvider");
  });

  it("re-renders a reader only when its selection changes", () => {
    const store = fakeStore();
    const renders = { month: 0, period: 0 };
    function Month() {
      renders.month += 1;
      return <span>{useApp((state) => state.selectedMonth)}</span>;
    }
    function Period() {
      renders.period += 1;
      const { selectedYear, selectedMonth } = useApp((state) => ({ selectedYear: state.selectedYear, selectedMonth: state.selectedMonth }));
      return <span>{`${selectedYear}-${selectedMonth}`}</span>;
    }
    testRoot.render(
      <AppProvider store={store}>
        <Month />
        <Period />
      </AppProvider>,
    );
    const before = { ...renders };
    act(() => store.change({ isCheckingUpdate: true }));
    expect(renders).toEqual(before);
    act(() => store.change({ selectedYear: 2026 }));
    expect(renders).toEqual({ month: before.month, period: before.period + 1 });
    act(() => store.set(4));
    expect(renders).toEqual({ month: before.month + 1, period: before.period + 2 });
    expect(testRoot.container.textContent).toBe("42026-4");
  });

  it("makes the document's currency the formatter's default", () => {
    localStorage.clear();
    const store = fakeStore();
    store.change({ currency: "USD" });
    testRoot.render(
      <AppProvider store={store}>
        <MonthLabel />
      </AppProvider>,
    );
    expect(getDefaultCurrency()).toBe("USD");
    act(() => store.change({ currency: "EUR" }));
    expect(getDefaultCurrency()).toBe("EUR");
  });
});
