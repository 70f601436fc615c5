import type { Page } from "playwright-core";
import { newAccount, openApp, signIn, storedUser, waitForLoadingGone } from "./app";
import type { Harness } from "./harness";

/** A new account signed in through the page with its currency chosen: the main shell is up. */
export async function reachMainShell(harness: Harness, tag: string, currency = "USD"): Promise<{ page: Page; id: string }> {
  const page = await openApp(harness);
  await signIn(harness, page, newAccount(tag), true);
  await page.getByTestId(`currency-${currency}`).click();
  await page.getByTestId("currency-continue").click();
  await page.getByTestId("main-shell").waitFor();
  await waitForLoadingGone(page);
  return { page, id: (await storedUser(page)).id };
}
