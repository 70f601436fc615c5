import { act } from "react";
import { describe, expect, it } from "vitest";
import type { CurrencyCode } from "../../model/rules/currency";
import { createAppStore } from "../../store/store";
import type { AppState, AppStore, Language } from "../../store/types";
import { reactRootPerTest } from "../../../tests/support/reactRoot";
import { AppProvider } from "../../binding/AppContext";
import { CurrencySetup } from "./CurrencySetup";

const testRoot = reactRootPerTest();

/** A real store whose state says the account's other devices chose `code`, as a pull would have told it. */
function storeTold(code: CurrencyCode | null, language: Language): AppStore {
  const store = createAppStore({ environment: { fetch: () => Promise.reject(new TypeError("Failed to fetch")) } });
  store.getState().setLanguage(language);
  let from: AppState | null = null;
  let told: AppState | null = null;
  return {
    ...store,
    getState: () => {
      const state = store.getState();
      if (state !== from) {
        from = state;
        told = { ...state, accountCurrency: code };
      }
      return told!;
    },
  };
}

function open(code: CurrencyCode | null, language: Language = "en") {
  testRoot.render(
    <AppProvider store={storeTold(code, language)}>
      <CurrencySetup />
    </AppProvider>,
  );
}

const checked = () =>
  [...testRoot.container.querySelectorAll('[role="radio"]')]
    .filter((button) => button.getAttribute("aria-checked") === "true")
    .map((button) => button.getAttribute("data-testid"));
const note = () => testRoot.container.querySelector('[data-testid="currency-account-note"]')?.textContent ?? null;

describe("currency setup of an account whose other devices chose a currency", () => {
  it.each<[Language, string]>([
    ["en", "The other devices of this account use Euro (€)."],
    ["ru", "Другие устройства этого аккаунта используют валюту: Евро (€)."],
  ])("preselects it and names it (%s)", (language, sentence) => {
    open("EUR", language);
    expect(checked()).toEqual(["currency-EUR"]);
    expect(note()).toContain(sentence);
  });

  it("leaves the user's own pick standing", () => {
    open("EUR");
    act(() => testRoot.container.querySelector<HTMLElement>('[data-testid="currency-USD"]')!.click());
    expect(checked()).toEqual(["currency-USD"]);
    expect(note()).toContain("Euro");
  });

  it("offers the rouble and names nothing when no other device chose", () => {
    open(null);
    expect(checked()).toEqual(["currency-RUB"]);
    expect(note()).toBeNull();
  });
});
