// @vitest-environment node
// A statement import on one device of an account, against the real service on loopback: the other device
// gets the transactions, the rules and the mapping; importing again adds nothing; a deleted imported
// transaction stays deleted on the next import; taking the import back removes it on both devices.
import { afterAll, beforeAll, expect, test, vi } from "vitest";
import { previewStatement } from "../model/statement/matching";
import type { ColumnMapping, StatementLine } from "../model/statement/statement";
import { signUp, startService, type RunningService, type SignedInSession } from "../../tests/support/service";
import { machine, startApp as startAppOn, stopApps } from "../../tests/support/storeDevices";
import { failureCodeOf } from "./failures";
import type { AppState, AppStore } from "./types";

let service: RunningService;
let account: SignedInSession;

beforeAll(async () => {
  service = await startService();
  account = await signUp(service.baseUrl, { email: "statement@example.test", password: "long enough secret", name: "Statement" });
});

afterAll(async () => {
  await service?.stop();
});

const SOURCE = "Bank A";
const arrives = (check: () => void) => vi.waitFor(check, { timeout: 15_000, interval: 50 });
const imported = (state: AppState) =>
  state.data.transactions
    .filter((transaction) => transaction.importId)
    .map((transaction) => `${transaction.date} ${transaction.type} ${transaction.amount} ${transaction.description}`)
    .sort();
const mapping: Omit<ColumnMapping, "id"> = {
  name: SOURCE,
  headerFingerprint: "date;amount;text",
  delimiter: ";",
  quote: '"',
  hasHeader: true,
  encoding: "utf-8",
  dateColumn: 0,
  amountColumn: 1,
  descriptionColumn: 2,
  dateOrder: "DMY",
  decimalMark: ",",
  flipSign: false,
};
const lines: StatementLine[] = [
  { line: 2, date: "2025-03-01", amount: 2500, description: "Salary" },
  { line: 3, date: "2025-03-02", amount: -3.5, description: "Coffee House" },
  // Two real coffees of one day both import.
  { line: 4, date: "2025-03-02", amount: -3.5, description: "Coffee House" },
  { line: 5, date: "2025-03-04", amount: -40, description: "Fuel station" },
];

async function importLines(store: AppStore, statement: StatementLine[]): Promise<number> {
  const state = store.getState();
  const rows = previewStatement(statement, state.data, SOURCE, state.data.statementRules ?? []);
  return state.importStatement(rows, SOURCE);
}

test("an import travels to the other device, never comes twice, and is taken back on both", async () => {
  try {
    const phone = await startAppOn(service.baseUrl, account, machine());
    const laptop = await startAppOn(service.baseUrl, account, machine());
    await phone.getState().addCategory({ name: "Cafe", type: "expense", icon: "local_cafe", color: "#FFB4AB" });
    const cafe = phone.getState().data.categories.find((category) => category.name === "Cafe")!.id;
    await phone.getState().addStatementRule({ field: "any", match: "contains", text: "coffee", categoryId: cafe });
    await phone.getState().saveColumnMapping(mapping);
    await expect(phone.getState().addStatementRule({ field: "any", match: "pattern", text: "([", categoryId: cafe })).rejects.toSatisfy(
      (error) => failureCodeOf(error) === "rule_invalid",
    );

    const journalBefore = phone.getState().data.activities.length;
    expect(await importLines(phone, lines)).toBe(4);
    expect(phone.getState().data.activities.length).toBe(journalBefore + 1);
    expect(phone.getState().data.activities[0]).toMatchObject({ action: "statement_import", description: expect.stringContaining("4") });
    expect(phone.getState().lastStatementImport).toMatchObject({ count: 4 });
    const coffees = phone.getState().data.transactions.filter((transaction) => transaction.description === "Coffee House");
    expect(coffees.map((transaction) => transaction.categoryId)).toEqual([cafe, cafe]);

    await arrives(() => expect(imported(laptop.getState())).toEqual(imported(phone.getState())));
    await arrives(() => expect(laptop.getState().data.statementRules?.map((rule) => rule.text)).toEqual(["coffee"]));
    await arrives(() =>
      expect(laptop.getState().data.columnMappings?.map((saved) => saved.headerFingerprint)).toEqual([mapping.headerFingerprint]),
    );

    // The same file again, on the other device: everything is already there.
    expect(await importLines(laptop, lines)).toBe(0);

    // A transaction deleted after the import stays deleted when an overlapping statement is imported.
    const fuel = laptop.getState().data.transactions.find((transaction) => transaction.description === "Fuel station")!;
    await laptop.getState().deleteTransaction(fuel.id);
    await arrives(() => expect(phone.getState().data.deletedImports?.map((entry) => entry.id)).toEqual([fuel.importId]));
    await arrives(() => expect(imported(phone.getState())).toHaveLength(3));
    const overlap = [...lines.slice(1), { line: 6, date: "2025-03-05", amount: -12, description: "Bakery" }];
    expect(await importLines(phone, overlap)).toBe(1);
    await arrives(() => expect(imported(laptop.getState())).toContain("2025-03-05 expense 12 Bakery"));

    // Taking back the last import removes only its own transaction, here and there.
    expect(await phone.getState().undoStatementImport()).toBe(1);
    expect(phone.getState().lastStatementImport).toBeNull();
    await expect(phone.getState().undoStatementImport()).rejects.toSatisfy((error) => failureCodeOf(error) === "nothing_to_undo");
    await arrives(() => expect(imported(laptop.getState())).not.toContain("2025-03-05 expense 12 Bakery"));
    expect(imported(laptop.getState())).toHaveLength(3);
    expect(imported(phone.getState())).toEqual(imported(laptop.getState()));
    // Taken back is not deleted: the next import offers the line again.
    expect(await importLines(laptop, overlap)).toBe(1);
  } finally {
    stopApps();
  }
}, 90_000);
