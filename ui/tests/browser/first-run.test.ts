import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { callStore, newAccount, readStore, openApp, signIn, storedDocument, storedUser, waitForLoadingGone } from "./support/app";
import { keepScreenshot, startHarness, type Harness } from "./support/harness";

// One person's first run, then a second account on the same machine, then the first again.
describe("first run against the real service", () => {
  let harness: Harness;
  let page: Page;
  const first = newAccount("first");
  const second = newAccount("second");
  let firstId = "";
  let secondId = "";

  beforeAll(async () => {
    harness = await startHarness();
    page = await openApp(harness);
  });
  afterAll(async () => {
    await harness?.stop();
  });

  const toastText = () => page.getByTestId("toast").textContent();

  it("starts on the sign-in view in English", async () => {
    await page.getByTestId("sign-in-view").waitFor();
    expect(await page.getByTestId("sign-in-view").textContent()).toContain("Welcome to Zembra!");
    expect(await page.getByTestId("sign-in-button").textContent()).toBe("Sign in");
    await keepScreenshot(page, "first-run/sign-in-en");
  });

  it("reports a sign-in cancelled on the service's page and offers the button again", async () => {
    const popupOpened = harness.context.waitForEvent("page");
    await page.getByTestId("sign-in-button").click();
    const popup = await popupOpened;
    expect(await page.getByTestId("sign-in-button").isDisabled()).toBe(true);
    await popup.locator('button[name="action"][value="cancel"]').click();
    await page.getByTestId("toast").waitFor({ timeout: 15_000 });
    await popup.close();
    expect(await page.getByTestId("toast").getAttribute("class")).toContain("toast-error");
    await waitForLoadingGone(page);
    expect(await page.getByTestId("sign-in-button").isEnabled()).toBe(true);
    await keepScreenshot(page, "first-run/sign-in-cancelled");
    await page.getByTestId("toast").locator("button").click();
    await page.getByTestId("toast").waitFor({ state: "detached" });
  });

  it("signs in through the service's page, creates the account's folder and asks for the currency", async () => {
    await signIn(harness, page, first, true);
    await page.getByTestId("currency-setup").waitFor();
    expect(await toastText()).toContain(`Signed in: ${first.email}`);
    firstId = (await storedUser(page)).id;
    expect(firstId).not.toBe("");
    const document = await storedDocument(page, `user_${firstId}`);
    expect(document?.settings.initialBalance).toBe(0);
    expect(document?.settings.isCurrencyConfigured).toBeFalsy();
    expect(await readStore(page, "currency")).toBe("RUB");
    expect(await page.getByTestId("currency-RUB").getAttribute("aria-checked")).toBe("true");
    await keepScreenshot(page, "first-run/currency-setup-en");
  });

  it("sets the chosen currency and opens the main shell", async () => {
    await page.getByTestId("currency-USD").click();
    expect(await page.getByTestId("currency-USD").getAttribute("aria-checked")).toBe("true");
    await page.getByTestId("currency-continue").click();
    await page.getByTestId("main-shell").waitFor();
    await waitForLoadingGone(page);
    expect(await toastText()).toContain("Primary currency set: USD");
    const document = await storedDocument(page, `user_${firstId}`);
    expect(document?.settings).toMatchObject({ currency: "USD", isCurrencyConfigured: true });
    expect(await page.evaluate((id) => localStorage.getItem(`zembra_currency_configured_${id}`), firstId)).toBe("true");
  });

  it("moves between the three pages and back", async () => {
    const strip = page.locator(".page-strip");
    const offset = async () => {
      await page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== "running"));
      const stripBox = (await strip.boundingBox())!;
      return Math.abs(Math.round((stripBox.x / stripBox.width) * 3));
    };
    for (const [pageId, index] of [
      ["analytics", 1],
      ["settings", 2],
      ["home", 0],
    ] as const) {
      await page.getByTestId(`nav-${pageId}`).click();
      expect(await page.getByTestId(`nav-${pageId}`).getAttribute("aria-current")).toBe("page");
      expect(await page.getByTestId(`page-${pageId}`).getAttribute("inert")).toBeNull();
      expect(await offset()).toBe(index);
    }
    expect(await page.getByTestId("page-analytics").getAttribute("inert")).not.toBeNull();
  });

  it("signs out and, in Russian, signs in a second account that gets its own folder and setup", async () => {
    await callStore(page, "logoutGoogle");
    await page.getByTestId("sign-in-view").waitFor();
    await waitForLoadingGone(page);
    await callStore(page, "setLanguage", "ru");
    expect(await page.getByTestId("sign-in-view").textContent()).toContain("Добро пожаловать в Zembra!");
    await keepScreenshot(page, "first-run/sign-in-ru");

    await signIn(harness, page, second, true);
    await page.getByTestId("currency-setup").waitFor();
    expect(await page.getByTestId("currency-setup").textContent()).toContain("Первоначальная настройка");
    expect(await toastText()).toContain(`Вход выполнен: ${second.email}`);
    await keepScreenshot(page, "first-run/currency-setup-ru");
    secondId = (await storedUser(page)).id;
    expect(secondId).not.toBe(firstId);

    await page.getByTestId("currency-EUR").click();
    await page.getByTestId("currency-continue").click();
    await page.getByTestId("main-shell").waitFor();
    await waitForLoadingGone(page);
    expect(await toastText()).toContain("Основная валюта установлена: EUR");
    await keepScreenshot(page, "first-run/main-shell-ru");

    expect((await storedDocument(page, `user_${firstId}`))?.settings.currency).toBe("USD");
    expect((await storedDocument(page, `user_${secondId}`))?.settings.currency).toBe("EUR");
  });

  it("signs the first account in again straight to its own document, on the page left open", async () => {
    await page.getByTestId("nav-analytics").click();
    await callStore(page, "logoutGoogle");
    await page.getByTestId("sign-in-view").waitFor();
    await waitForLoadingGone(page);
    await signIn(harness, page, first, false);
    await page.getByTestId("main-shell").waitFor();
    expect((await storedUser(page)).id).toBe(firstId);
    expect(await page.getByTestId("nav-analytics").getAttribute("aria-current")).toBe("page");
    expect(await callStore(page, "t", "months.1")).toBe("Январь");
    expect((await storedDocument(page, `user_${firstId}`))?.settings.currency).toBe("USD");
    expect((await storedDocument(page, `user_${secondId}`))?.settings.currency).toBe("EUR");
  });
});
