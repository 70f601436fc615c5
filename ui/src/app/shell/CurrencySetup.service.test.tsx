// @vitest-environment node
// A second device of an account, on the real service: its currency setup offers what the first device chose,
// while its own currency stays its own until it confirms.
import { renderToString } from "react-dom/server";
import { afterAll, beforeAll, expect, test, vi } from "vitest";
import { memoryStorage } from "../../../tests/support/memoryStorage";
import { signUp, startService, type RunningService, type SignedInSession } from "../../../tests/support/service";
import { machine, startApp, stopApps } from "../../../tests/support/storeDevices";
import type { AppStore } from "../../store/types";
import { AppProvider } from "../../binding/AppContext";
import { CurrencySetup } from "./CurrencySetup";

let service: RunningService;
let account: SignedInSession;

beforeAll(async () => {
  service = await startService();
  account = await signUp(service.baseUrl, { email: "currency@example.test", password: "long enough secret", name: "Two" });
});

afterAll(async () => {
  stopApps();
  vi.unstubAllGlobals();
  await service?.stop();
});

const setupMarkup = (store: AppStore) =>
  renderToString(
    <AppProvider store={store}>
      <CurrencySetup />
    </AppProvider>,
  );

test("the second device's setup preselects and names the currency the first device chose", async () => {
  const first = await startApp(service.baseUrl, account, machine());
  await first.getState().completeCurrencySetup("EUR");

  const second = await startApp(service.baseUrl, account, machine());
  await vi.waitFor(() => expect(second.getState().accountCurrency).toBe("EUR"), { timeout: 10_000, interval: 50 });
  expect(second.getState()).toMatchObject({ currency: "RUB", isCurrencyConfigured: false });

  // Rendered as markup: the page's formatter keeps its currency in the Web Storage a node process lacks.
  vi.stubGlobal("localStorage", memoryStorage());
  const markup = setupMarkup(second);
  expect(markup).toMatch(/aria-checked="true"[^>]*data-testid="currency-EUR"/);
  expect(markup).toContain("The other devices of this account use Euro (€).");

  await second.getState().completeCurrencySetup("USD");
  expect(second.getState().currency).toBe("USD");
  // The first device learns of the second's choice, and keeps its own currency.
  await vi.waitFor(() => expect(first.getState().accountCurrency).toBe("USD"), { timeout: 10_000, interval: 50 });
  expect(first.getState().currency).toBe("EUR");
}, 60_000);
