// A bank statement brought in through the import flow, against the real service: the preview, the saved
// layout offered again, nothing new on a second reading, undo, another device, and a refused spreadsheet.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { callStore, newAccount, openApp, readStore, signIn, todayKey, waitForLoadingGone } from "./support/app";
import { keepScreenshot, startHarness, type Harness } from "./support/harness";
import { httpRequest, signUp } from "../support/service";

interface Stored {
  id: string;
  amount: number;
  type: string;
  description: string;
  categoryId?: string;
  importId?: string;
}

describe("statement import", () => {
  let harness: Harness;
  let page: Page;
  let month = "";
  const account = newAccount("statement");

  /** A bank's CSV of this month: two identical coffees on one day, both real, and a salary. */
  const statement = (extra = "") =>
    Buffer.from(
      `Date;Amount;Description\r\n${month}-02;-4,50;Coffee Corner\r\n${month}-02;-4,50;Coffee Corner\r\n${month}-03;1 500,00;Salary ACME\r\n${extra}`,
      "utf8",
    );

  beforeAll(async () => {
    harness = await startHarness();
    page = await openApp(harness);
    await signIn(harness, page, account, true);
    await page.getByTestId("currency-USD").click();
    await page.getByTestId("currency-continue").click();
    await page.getByTestId("main-shell").waitFor();
    await waitForLoadingGone(page);
    month = (await todayKey(page)).slice(0, 7);
    await callStore(page, "addCategory", { name: "Cafe", type: "expense", icon: "local_cafe", color: "", monthlyLimit: null });
  });
  afterAll(async () => {
    await harness?.stop();
  });

  const imported = async () =>
    ((await readStore(page, "data")) as { transactions: Stored[] }).transactions.filter((record) => record.importId);

  async function chooseStatement(name: string, bytes: Buffer) {
    if ((await readStore(page, "detail")) !== "operations") await page.getByTestId("home-transactions-details").click();
    await page.getByTestId("operations-import-file").setInputFiles({ name, mimeType: "text/csv", buffer: bytes });
    await page.getByTestId("statement-import").locator(".modal-card").waitFor();
  }

  async function closeFlow() {
    await page.keyboard.press("Escape");
    await page.getByTestId("statement-import").waitFor({ state: "detached" });
  }

  it("previews a CSV, imports it with a named layout, and the lines reach the home page", async () => {
    await chooseStatement("march.csv", statement());
    await page.getByTestId("import-rows").waitFor();
    expect(await page.getByTestId("import-format").textContent()).toContain("CSV");
    const rows = page.getByTestId("import-row");
    expect(await rows.count()).toBe(3);
    expect(await page.getByTestId("import-row-state").allTextContents()).toEqual(["New", "New", "New"]);

    // A category chosen by hand is offered as a rule for the next statement.
    const cafe = (await readStore(page, "data")) as { categories: { id: string; name: string }[] };
    const cafeId = cafe.categories.find((category) => category.name === "Cafe")!.id;
    await rows.nth(0).getByTestId("import-row-category").selectOption(cafeId);
    await page.getByTestId("import-rule-remember").click();
    await page.getByTestId("import-rule-offer").waitFor({ state: "detached" });
    const rules = ((await readStore(page, "data")) as { statementRules?: { text: string; categoryId: string }[] }).statementRules ?? [];
    expect(rules.map((rule) => [rule.text, rule.categoryId])).toEqual([["Coffee Corner", cafeId]]);

    await page.getByTestId("import-mapping-name").fill("My bank");
    await keepScreenshot(page, "statement-import/preview");
    await page.getByTestId("import-submit").click();
    await page.getByTestId("import-summary").waitFor();
    expect(await page.getByTestId("import-summary-text").textContent()).toBe("Transactions imported: 3");
    await page.getByTestId("import-done").click();
    await page.getByTestId("statement-import").waitFor({ state: "detached" });

    const records = await imported();
    expect(records.map((record) => [record.type, record.amount, record.description]).sort()).toEqual([
      ["expense", 4.5, "Coffee Corner"],
      ["expense", 4.5, "Coffee Corner"],
      ["income", 1500, "Salary ACME"],
    ]);
    expect(new Set(records.map((record) => record.importId)).size).toBe(3);
    await page.getByTestId("operations-back").click();
    const home = page.getByTestId("home-transactions");
    await home.getByText("Salary ACME").waitFor();
    expect(await home.getByText("Coffee Corner").count()).toBe(2);
  });

  it("offers the saved layout for the same header and finds nothing new in the same file", async () => {
    await chooseStatement("march-again.csv", statement());
    await page.getByTestId("import-saved-mapping").waitFor();
    expect(await page.getByTestId("import-saved-mapping").textContent()).toContain("My bank");
    expect(await page.getByTestId("import-row-state").allTextContents()).toEqual(["Already here", "Already here", "Already here"]);
    expect(await page.getByTestId("import-submit").isDisabled()).toBe(true);
    await closeFlow();
    expect(await imported()).toHaveLength(3);
  });

  it("adds only the new line of an overlapping statement, with the remembered category, and undoes it", async () => {
    await chooseStatement("overlap.csv", statement(`${month}-04;-3,20;Coffee Corner\r\n`));
    await page.getByTestId("import-rows").waitFor();
    expect(await page.getByTestId("import-row-state").allTextContents()).toEqual(["Already here", "Already here", "Already here", "New"]);
    await page.getByTestId("import-submit").click();
    await page.getByTestId("import-summary").waitFor();
    expect(await page.getByTestId("import-summary-text").textContent()).toBe("Transactions imported: 1");
    const added = (await imported()).find((record) => record.amount === 3.2)!;
    const { categories } = (await readStore(page, "data")) as { categories: { id: string; name: string }[] };
    expect(categories.find((category) => category.id === added.categoryId)?.name).toBe("Cafe");

    await page.getByTestId("import-undo").click();
    await page.getByText("Import undone").first().waitFor();
    expect(await imported()).toHaveLength(3);
    await page.getByTestId("import-done").click();
    await page.getByTestId("statement-import").waitFor({ state: "detached" });
  });

  it("reaches another device of the account through the service", async () => {
    const otherDevice = await signUp(harness.service.baseUrl, { email: account.email, password: account.password, register: false });
    await expect
      .poll(
        async () => {
          const pull = await httpRequest(`${harness.service.baseUrl}/api/sync/pull`, "GET", undefined, {
            Authorization: `Bearer ${otherDevice.accessToken}`,
          });
          const answer = JSON.parse(pull.body) as { transactions?: Stored[]; data?: { transactions?: Stored[] } };
          const transactions = answer.transactions ?? answer.data?.transactions ?? [];
          return transactions
            .filter((record) => record.importId)
            .map((record) => record.description)
            .sort();
        },
        { timeout: 20_000 },
      )
      .toEqual(["Coffee Corner", "Coffee Corner", "Salary ACME"]);
  });

  it("lists the rules from the categories screen, where they are added, moved and deleted", async () => {
    const rulesOf = async () =>
      (((await readStore(page, "data")) as { statementRules?: { text: string; order: number; sign?: string }[] }).statementRules ?? [])
        .slice()
        .sort((a, b) => a.order - b.order);
    if ((await readStore(page, "detail")) !== null) await page.getByTestId("operations-back").click();
    await callStore(page, "openDetail", "categories");
    await page.getByTestId("categories-rules").click();
    const dialog = page.getByTestId("rules-dialog");
    await dialog.getByTestId("rules-list").waitFor();
    expect(await dialog.getByTestId("rules-row").allTextContents()).toEqual([expect.stringContaining('"Coffee Corner"')]);

    await dialog.getByTestId("rules-add").click();
    const { categories } = (await readStore(page, "data")) as { categories: { id: string; name: string }[] };
    await dialog.getByTestId("rules-category").selectOption(categories.find((category) => category.name === "Cafe")!.id);
    await dialog.getByTestId("rules-save").click();
    await page.getByTestId("toast").getByText("Enter the text to look for").waitFor();
    await dialog.getByTestId("rules-text").fill("Bakery");
    await dialog.getByTestId("rules-sign").selectOption("expense");
    await dialog.getByTestId("rules-save").click();
    await expect
      .poll(async () => (await rulesOf()).map((rule) => [rule.text, rule.sign]))
      .toEqual([
        ["Coffee Corner", undefined],
        ["Bakery", "expense"],
      ]);

    await dialog.getByTestId("rules-row").nth(1).getByRole("button", { name: "Move up" }).click();
    await expect.poll(async () => (await rulesOf()).map((rule) => rule.text)).toEqual(["Bakery", "Coffee Corner"]);
    await dialog.getByTestId("rules-row").nth(1).getByTestId("rules-delete").click();
    await expect.poll(async () => (await rulesOf()).map((rule) => rule.text)).toEqual(["Bakery"]);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await callStore(page, "closeDetail");
  });

  it("says a spreadsheet chosen in the settings is not supported yet and how to save it as CSV, changing nothing", async () => {
    const before = ((await readStore(page, "data")) as { transactions: unknown[] }).transactions.length;
    const zip = Buffer.from([0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x06, 0x00, 0x08, 0x00, 0x00, 0x00, 0x21, 0x00]);
    // Chosen from the settings page's data section this time.
    await page.getByTestId("nav-settings").click();
    await page
      .getByTestId("settings-import-statement-file")
      .setInputFiles({ name: "report.xlsx", mimeType: "application/octet-stream", buffer: zip });
    await page.getByTestId("import-failure").waitFor();
    expect(await page.getByTestId("import-failure").textContent()).toContain("save it as CSV");
    await closeFlow();
    expect(((await readStore(page, "data")) as { transactions: unknown[] }).transactions).toHaveLength(before);
  });
});
