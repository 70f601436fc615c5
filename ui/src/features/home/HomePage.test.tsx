import { act, Profiler } from "react";
import { createRoot } from "react-dom/client";
import { expect, it } from "vitest";
import { AppProvider } from "../../binding/AppContext";
import { createAppStore } from "../../store/store";
import { HomePage } from "./HomePage";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

it("does not re-render for a toast, and re-renders for a month change", () => {
  const store = createAppStore({ environment: { fetch: () => Promise.reject(new TypeError("Failed to fetch")) } });
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  let commits = 0;
  act(() =>
    root.render(
      <AppProvider store={store}>
        <Profiler id="home" onRender={() => commits++}>
          <HomePage />
        </Profiler>
      </AppProvider>,
    ),
  );
  const settled = commits;

  act(() => store.getState().showNotification("Saved", "success"));
  act(() => store.getState().hideNotification());
  expect(commits).toBe(settled);

  act(() => store.getState().nextMonth());
  expect(commits).toBeGreaterThan(settled);

  act(() => root.unmount());
  container.remove();
});

it("opens planning from a new account's home page, by its Details button and by its empty block", () => {
  const store = createAppStore({ environment: { fetch: () => Promise.reject(new TypeError("Failed to fetch")) } });
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  act(() =>
    root.render(
      <AppProvider store={store}>
        <HomePage />
      </AppProvider>,
    ),
  );
  const block = container.querySelector('[data-testid="home-planning"]')!;
  for (const control of [
    block.querySelector<HTMLButtonElement>('[data-testid="home-planning-details"]')!,
    block.querySelector<HTMLButtonElement>(".home-empty-action")!,
  ]) {
    act(() => store.getState().closeDetail());
    act(() => control.click());
    expect(store.getState().detail).toBe("planning");
  }

  act(() => root.unmount());
  container.remove();
});
