import { act } from "react";
import { createRoot } from "react-dom/client";
import { expect, test } from "vitest";
import { AppProvider } from "../../binding/AppContext";
import { createAppStore } from "../../store/store";
import type { SignInMethods } from "../../store/types";
import { SignInView } from "./SignInView";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const own: SignInMethods = { ownAccounts: true, providers: [] };
const corp = { id: "corp", name: "Corp ID" };

const rows: { name: string; methods: SignInMethods; language: "en" | "ru"; label: string; appIcon: boolean }[] = [
  { name: "own accounts", methods: own, language: "en", label: "Sign in", appIcon: true },
  { name: "own accounts in Russian", methods: own, language: "ru", label: "Войти", appIcon: true },
  {
    name: "own accounts beside a provider",
    methods: { ownAccounts: true, providers: [corp] },
    language: "en",
    label: "Sign in",
    appIcon: true,
  },
  {
    name: "only one provider",
    methods: { ownAccounts: false, providers: [corp] },
    language: "en",
    label: "Sign in with Corp ID",
    appIcon: false,
  },
  {
    name: "only one provider in Russian",
    methods: { ownAccounts: false, providers: [corp] },
    language: "ru",
    label: "Войти через Corp ID",
    appIcon: false,
  },
];

test.each(rows)("the button names what signs in: $name", async ({ methods, language, label, appIcon }) => {
  const store = createAppStore({
    environment: { fetch: () => Promise.reject(new TypeError("Failed to fetch")) },
    cloud: { signInMethods: async () => methods },
  });
  act(() => store.getState().setLanguage(language));
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  await act(async () =>
    root.render(
      <AppProvider store={store}>
        <SignInView />
      </AppProvider>,
    ),
  );

  const button = container.querySelector('[data-testid="sign-in-button"]')!;
  expect(button.lastElementChild?.textContent).toBe(label);
  expect(button.querySelector('img[src$="icon.png"]') !== null).toBe(appIcon);
  expect(container.textContent).not.toContain("Google");

  act(() => root.unmount());
  container.remove();
});
