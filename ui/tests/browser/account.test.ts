import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { callStore, newAccount, openApp, signIn } from "./support/app";
import { startHarness, type Harness } from "./support/harness";
import { httpRequest, signUp } from "../support/service";

// The account controls on the service's own page, and what the app makes of them at its next request.
describe("account controls against the real service", () => {
  let harness: Harness;
  let page: Page;
  const person = newAccount("controls");

  beforeAll(async () => {
    harness = await startHarness();
    page = await openApp(harness);
  });
  afterAll(async () => {
    await harness?.stop();
  });

  /** Fills one form of the service's account page, as the person would in the system browser. */
  async function useAccountPage(action: string, fields: Record<string, string>): Promise<string> {
    const accountPage = await harness.context.newPage();
    await accountPage.goto(`${harness.service.baseUrl}/account`);
    const form = accountPage.locator(`form:has(button[value="${action}"])`);
    for (const [name, value] of Object.entries(fields)) await form.locator(`input[name="${name}"]`).fill(value);
    await form.locator(`button[value="${action}"]`).click();
    const done = accountPage.locator("p.done");
    await done.waitFor();
    const text = (await done.textContent()) ?? "";
    await accountPage.close();
    return text;
  }

  async function signedOutAtNextRequest(): Promise<void> {
    await callStore(page, "syncData");
    await page.getByTestId("sign-in-view").waitFor({ timeout: 30_000 });
    await page.getByText("You were signed out").waitFor({ timeout: 15_000 });
  }

  it("signs in with the service's own accounts under the app's own label", async () => {
    expect(await page.getByTestId("sign-in-button").textContent()).toBe("Sign in");
    await signIn(harness, page, person, true);
  });

  it("sign out everywhere ends this and another device's session at their next request", async () => {
    const otherDevice = await signUp(harness.service.baseUrl, { email: person.email, password: person.password, register: false });
    expect(await useAccountPage("sign-out-everywhere", { email: person.email, password: person.password })).toContain(
      "Every device was signed out",
    );
    const pull = await httpRequest(`${harness.service.baseUrl}/api/sync/pull`, "GET", undefined, {
      Authorization: `Bearer ${otherDevice.accessToken}`,
    });
    expect(pull.status).toBe(401);
    await signedOutAtNextRequest();
  });

  it("a changed password signs the app out, and the new one signs in", async () => {
    await signIn(harness, page, person, false);
    const newPassword = `${person.password}-changed`;
    expect(await useAccountPage("change-password", { email: person.email, password: person.password, newPassword })).toContain(
      "password was changed",
    );
    await signedOutAtNextRequest();
    person.password = newPassword;
    await signIn(harness, page, person, false);
  });

  it("a deleted account signs the app out", async () => {
    expect(await useAccountPage("delete-account", { email: person.email, password: person.password, confirm: "DELETE" })).toContain(
      "were deleted",
    );
    await signedOutAtNextRequest();
  });
});
