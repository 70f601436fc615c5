// Drives the page the way a person does, plus a handle on the page's store for the
// operations no view offers yet (sign-out, theme, month picker).

import { readFileSync } from "node:fs";
import { expect } from "vitest";
import type { Page } from "playwright-core";
import type { Harness } from "./harness";

export interface Account {
  email: string;
  password: string;
  name: string;
}

let accountCount = 0;

/** A new account with a unique address. */
export function newAccount(tag: string): Account {
  accountCount += 1;
  return {
    email: `${tag}-${process.pid}-${accountCount}@example.test`,
    password: `pass-${tag}-${accountCount}-long`,
    name: `Tester ${tag}`,
  };
}

/** Resolves once the loading screen has gone. */
export async function waitForLoadingGone(page: Page): Promise<void> {
  await page.getByTestId("loading-screen").waitFor({ state: "detached", timeout: 30_000 });
}

/** Opens the page in a new tab and waits for the start-up to finish. */
export async function openApp(harness: Harness, local: Record<string, string> = {}): Promise<Page> {
  const page = await harness.context.newPage();
  await page.goto(harness.pageUrl);
  if (Object.keys(local).length > 0) {
    await page.evaluate((entries) => {
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, local);
    await page.reload();
  }
  await waitForLoadingGone(page);
  return page;
}

/**
 * Presses the sign-in button and completes the service's login form in the window the
 * page opens; resolves once the sign-in view has handed over to the next screen.
 */
export async function signIn(harness: Harness, page: Page, account: Account, register: boolean): Promise<void> {
  const popupOpened = harness.context.waitForEvent("page");
  await page.getByTestId("sign-in-button").click();
  const popup = await popupOpened;
  await popup.waitForLoadState("domcontentloaded");
  expect(popup.url()).toContain("/api/auth/google/login?sessionId=");
  await popup.locator('input[name="email"]').fill(account.email);
  await popup.locator('input[name="password"]').fill(account.password);
  if (register) await popup.locator('input[name="name"]').fill(account.name);
  await popup.locator(`button[name="action"][value="${register ? "register" : "signin"}"]`).click();
  await popup.getByText("You are signed in").first().waitFor();
  await popup.close();
  await page.getByTestId("sign-in-view").waitFor({ state: "detached", timeout: 30_000 });
  await waitForLoadingGone(page);
}

/** The signed-in account's record as the page stored it. */
export async function storedUser(page: Page): Promise<{ id: string; email: string }> {
  const text = await page.evaluate(() => localStorage.getItem("zembra_auth_user") ?? sessionStorage.getItem("zembra_auth_user"));
  if (!text) throw new Error("no stored user");
  return JSON.parse(text) as { id: string; email: string };
}

/** The data document the page keeps for a folder (Web Storage stands in for files without a host). */
export async function storedDocument(page: Page, folder: string): Promise<Record<string, any> | null> {
  const text = await page.evaluate((key) => localStorage.getItem(key), `zembra_data_${folder}`);
  return text ? (JSON.parse(text) as Record<string, any>) : null;
}

// The store behind the page's React provider, found through the root container's fiber tree (one
// expression, shared with the window tests).
const FIND_STORE = readFileSync(new URL("../../support/findStore.js", import.meta.url), "utf8").trim();

// Passed as expression text: evaluated through the debugging protocol, outside the page's script policy.
/** Calls one operation of the page's store and waits for it. */
export async function callStore(page: Page, operation: string, ...args: unknown[]): Promise<unknown> {
  return page.evaluate(`(async () => await ${FIND_STORE}.getState()[${JSON.stringify(operation)}](...${JSON.stringify(args)}))()`);
}

/** Reads one member of the page's store. */
export async function readStore(page: Page, member: string): Promise<unknown> {
  return page.evaluate(`${FIND_STORE}.getState()[${JSON.stringify(member)}]`);
}

/** Today's date key in the page's local time. */
export function todayKey(page: Page): Promise<string> {
  return page.evaluate(() => {
    const now = new Date();
    const pad = (value: number) => String(value).padStart(2, "0");
    return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
  });
}
