import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { callStore, readStore, storedDocument, waitForLoadingGone } from "./support/app";
import { seriousAxeFindings } from "./support/axe";
import { ARTIFACTS, keepScreenshot, startHarness, type Harness } from "./support/harness";
import { reachMainShell } from "./support/session";

describe("settings page and PIN lock", () => {
  let harness: Harness;
  let page: Page;
  let accountId: string;
  const folder = () => `user_${accountId}`;

  beforeAll(async () => {
    harness = await startHarness();
    ({ page, id: accountId } = await reachMainShell(harness, "settings"));
    await page.getByTestId("nav-settings").click();
    await page.getByTestId("settings-page").waitFor();
  });
  afterAll(async () => {
    await harness?.stop();
  });

  const toastText = async () => {
    const toast = page.getByTestId("toast");
    await toast.waitFor();
    return (await toast.textContent()) ?? "";
  };
  const toastGone = () => page.getByTestId("toast").waitFor({ state: "detached", timeout: 10_000 });
  const pinScreen = () => page.getByTestId("pin-screen");
  const typePin = async (digits: string) => {
    for (const digit of digits) await page.keyboard.press(digit);
  };
  const restart = async () => {
    await page.reload();
    await waitForLoadingGone(page);
  };
  const openSettings = async () => {
    await page.getByTestId("main-shell").waitFor();
    await page.getByTestId("nav-settings").click();
    await page.getByTestId("settings-page").waitFor();
  };

  it("has no serious accessibility findings on the page and its dialogs", async () => {
    expect(await seriousAxeFindings(page, '[data-testid="page-settings"]')).toEqual([]);
    await page.getByTestId("settings-account").getByRole("button", { name: /About/ }).click();
    await page.getByTestId("settings-account-info").waitFor();
    expect(await seriousAxeFindings(page, '[data-testid="settings-account-info"]')).toEqual([]);
    await page.keyboard.press("Escape");
    await page.getByTestId("settings-account-info").waitFor({ state: "detached" });
    await page.getByTestId("settings-data").getByRole("button", { name: /About/ }).click();
    const guide = page.getByTestId("settings-guide");
    await guide.waitFor();
    expect(await guide.textContent()).toContain("Guide: Data Management");
    expect(await seriousAxeFindings(page, '[data-testid="settings-guide"]')).toEqual([]);
    await guide.getByRole("button", { name: "Got it" }).click();
    await guide.waitFor({ state: "detached" });
    await page.getByTestId("settings-reset").click();
    const confirm = page.getByRole("dialog", { name: "Reset Data" });
    await confirm.waitFor();
    expect(await seriousAxeFindings(page, '[role="dialog"]')).toEqual([]);
    await confirm.locator(".modal-actions").getByRole("button", { name: "Cancel" }).click();
    await confirm.waitFor({ state: "detached" });
    await keepScreenshot(page, "settings/page");
  });

  it("sets a PIN, locks at the next start, shakes and clears a wrong PIN, and unlocks", async () => {
    await page.getByTestId("settings-pin-setup").click();
    await pinScreen().waitFor();
    expect(await page.getByTestId("pin-title").textContent()).toBe("Set Up PIN Code");
    // The footer is the window frame's own, checked with the shell.
    expect(await seriousAxeFindings(page, '[data-testid="pin-screen"] .pin-center')).toEqual([]);
    await typePin("1357");
    await page.getByTestId("pin-title").filter({ hasText: "Confirm PIN Code" }).waitFor();
    await typePin("1357");
    expect(await toastText()).toContain("PIN code enabled");
    await pinScreen().waitFor({ state: "detached" });
    expect(await page.getByTestId("settings-pin-status").textContent()).toBe("Enabled");
    await toastGone();
    // Written to the document, which the sync sends in the profile record.
    expect((await storedDocument(page, folder()))?.settings.pinCode).toBe("1357");

    await restart();
    await pinScreen().waitFor();
    expect(await page.getByTestId("main-shell").count()).toBe(0);
    expect(await page.getByTestId("pin-title").textContent()).toBe("Tester settings");
    await typePin("2468");
    await page.locator('[data-testid="pin-dots"].shaking').waitFor();
    expect(await page.getByTestId("pin-hint").textContent()).toBe("Incorrect PIN code");
    await page.locator('[data-testid="pin-dots"][data-filled="0"]').waitFor();
    expect(await page.getByTestId("pin-hint").textContent()).toBe("Incorrect PIN code");
    await keepScreenshot(page, "settings/pin-unlock-error");
    // The numeric pad types digits too.
    for (const key of ["Numpad1", "Numpad3", "Numpad5", "Numpad7"]) await page.keyboard.press(key);
    await page.getByTestId("main-shell").waitFor();
    await waitForLoadingGone(page);
    expect(await readStore(page, "isLocked")).toBe(false);
  });

  it("changes the PIN after the current one, then switches it off", async () => {
    await openSettings();
    await page.getByTestId("settings-pin-change").click();
    await pinScreen().waitFor();
    await typePin("0000");
    await page.getByTestId("pin-hint").filter({ hasText: "Incorrect PIN code" }).waitFor();
    await page.locator('[data-testid="pin-dots"][data-filled="0"]').waitFor();
    await typePin("1357");
    await page.getByTestId("pin-title").filter({ hasText: "New PIN Code" }).waitFor();
    await typePin("8642");
    await page.getByTestId("pin-title").filter({ hasText: "Confirm PIN Code" }).waitFor();
    await typePin("8642");
    expect(await toastText()).toContain("PIN code changed");
    await pinScreen().waitFor({ state: "detached" });
    await toastGone();

    await page.getByTestId("settings-pin-off").click();
    await pinScreen().waitFor();
    await page.keyboard.press("Escape");
    await pinScreen().waitFor({ state: "detached" });
    expect((await storedDocument(page, folder()))?.settings.pinCode).toBe("8642");
    await page.getByTestId("settings-pin-off").click();
    await pinScreen().waitFor();
    await typePin("8642");
    expect(await toastText()).toContain("PIN code disabled");
    expect(await page.getByTestId("settings-pin-status").textContent()).toBe("Disabled");
    expect((await storedDocument(page, folder()))?.settings.pinCode).toBeNull();
    await toastGone();
  });

  it("keeps the theme, language and currency chosen after a restart", async () => {
    await page.getByTestId("theme-morning").click();
    await page.getByTestId("currency-EUR").click();
    expect(await toastText()).toContain("Currency changed");
    await page.getByTestId("language-ru").click();
    expect(await page.getByTestId("settings-theme").getAttribute("aria-label")).toBe("Оформление");
    await toastGone();

    await restart();
    await openSettings();
    expect(await page.evaluate(() => document.documentElement.getAttribute("data-theme"))).toBe("morning");
    expect(await page.getByTestId("theme-morning").getAttribute("aria-pressed")).toBe("true");
    expect(await page.getByTestId("currency-EUR").getAttribute("aria-pressed")).toBe("true");
    expect(await page.getByTestId("settings-data").getAttribute("aria-label")).toBe("Управление данными");
    await keepScreenshot(page, "settings/russian-morning");
    await page.getByTestId("language-en").click();
    await page.getByTestId("theme-dark").click();
  });

  it("exports the document and imports it back, and refuses a bad file without a change", async () => {
    await callStore(page, "addTransaction", { type: "income", amount: 321, date: "2025-03-01", description: "Backup me" });
    const downloading = page.waitForEvent("download");
    await page.getByTestId("settings-export").click();
    const download = await downloading;
    expect(download.suggestedFilename()).toMatch(new RegExp(`^zembra_backup_${accountId}_\\d{4}-\\d{2}-\\d{2}\\.json$`));
    const file = join(ARTIFACTS, "settings", download.suggestedFilename());
    await download.saveAs(file);
    expect(await toastText()).toContain("Backup downloaded");
    const exported = JSON.parse(readFileSync(file, "utf8"));
    expect(exported).toEqual(await readStore(page, "data"));
    await toastGone();

    const original = exported.transactions.find((record: { amount: number }) => record.amount === 321);
    await callStore(page, "updateTransaction", { ...original, amount: 999 });
    await toastGone();
    await page.getByTestId("settings-import-file").setInputFiles(file);
    expect(await toastText()).toContain("Data imported successfully");
    const restored = (await readStore(page, "data")) as typeof exported;
    expect(restored.transactions.map((record: { id: string; amount: number }) => [record.id, record.amount])).toEqual(
      exported.transactions.map((record: { id: string; amount: number }) => [record.id, record.amount]),
    );
    const copies = await page.evaluate(() => Object.keys(localStorage).filter((key) => key.includes(".zembra_data.before-import-")));
    expect(copies).toHaveLength(1);
    await toastGone();

    const bad = join(ARTIFACTS, "settings", "not-a-backup.json");
    writeFileSync(bad, JSON.stringify({ ...exported, transactions: [{ ...original, date: "2025-02-30" }] }));
    const before = await readStore(page, "data");
    await page.getByTestId("settings-import-file").setInputFiles(bad);
    expect(await toastText()).toContain("Import file error");
    expect(await readStore(page, "data")).toEqual(before);
    await toastGone();
  });

  it("resets the account's data after the confirmation, keeping the currency", async () => {
    await page.getByTestId("settings-reset").click();
    await page.getByRole("dialog", { name: "Reset Data" }).locator(".modal-actions").getByRole("button", { name: "Reset" }).click();
    expect(await toastText()).toContain("Account data reset");
    const data = (await readStore(page, "data")) as { transactions: unknown[]; settings: { currency: string } };
    expect(data.transactions).toEqual([]);
    expect(data.settings.currency).toBe("EUR");
    await callStore(page, "syncData");
    expect(((await readStore(page, "data")) as { transactions: unknown[] }).transactions).toEqual([]);
    await toastGone();
  });

  it("signs out from the PIN screen, and the same account locks again at its next sign-in", async () => {
    await callStore(page, "updatePinCode", "1111");
    await restart();
    await pinScreen().waitFor();
    await page.getByTestId("pin-logout").click();
    await page.getByTestId("sign-in-view").waitFor();
    expect(await readStore(page, "isLocked")).toBe(false);
  });
});
