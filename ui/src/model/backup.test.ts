import { describe, expect, test } from "vitest";
import { backupFileName, beforeImportFileName, importBackup, readBackupBytes, readBackupText, type BackupFault } from "./backup";
import type { ZembraDocument } from "./document";

const settings = { initialBalance: 100, currency: "USD", isCurrencyConfigured: true, pinCode: null };
const tx = (id: string, fields: Record<string, unknown> = {}) => ({
  id,
  type: "expense",
  amount: 5,
  date: "2025-03-01",
  categoryId: "cat-1",
  ...fields,
});
const category = { id: "cat-1", name: "Food", type: "expense", icon: "restaurant", color: "#fff", monthlyLimit: null, updatedAt: 1 };
const goal = {
  id: "goal-1",
  name: "Car",
  targetAmount: 1000,
  currentAmount: 10,
  icon: "car",
  color: "#0f0",
  createdAt: "2025-01-01T00:00:00Z",
};
const plan = { id: "plan-1", title: "Rent", amount: 500, date: "2025-03-05", repeat: "monthly" };
const activity = {
  id: "act-1",
  action: "transaction_create",
  title: "Расход",
  description: "",
  timestamp: "2025-03-01T10:00:00Z",
  date: "2025-03-01",
  time: "10:00",
};

const backup = (patch: Record<string, unknown> = {}) => ({
  settings,
  transactions: [tx("tx-1")],
  categories: [category],
  goals: [goal],
  plannedExpenses: [plan],
  activities: [activity],
  ...patch,
});
const json = (value: unknown) => JSON.stringify(value, null, 2);

describe("reading a backup", () => {
  test.each<{ name: string; text: string; fault: BackupFault | null }>([
    { name: "a whole document", text: json(backup()), fault: null },
    { name: "without planned payments", text: json(backup({ plannedExpenses: undefined })), fault: null },
    { name: "behind a byte order mark", text: "\uFEFF" + json(backup()), fault: null },
    { name: "white space only", text: " \n ", fault: "empty" },
    { name: "an array", text: "[1, 2]", fault: "not_document" },
    { name: "one long string", text: JSON.stringify("x".repeat(100_000)), fault: "not_document" },
    { name: "broken JSON", text: '{"settings": ', fault: "not_json" },
    { name: "an object without collections", text: json({ settings }), fault: "not_document" },
    { name: "no settings", text: json(backup({ settings: undefined })), fault: "not_document" },
    { name: "a balance that is text", text: json(backup({ settings: { ...settings, initialBalance: "100" } })), fault: "not_document" },
    { name: "a collection that is an object", text: json(backup({ goals: {} })), fault: "not_document" },
    { name: "an amount that is text", text: json(backup({ transactions: [tx("tx-1", { amount: "5" })] })), fault: "bad_record" },
    { name: "a negative amount", text: json(backup({ transactions: [tx("tx-1", { amount: -5 })] })), fault: "bad_record" },
    { name: "an unknown transaction type", text: json(backup({ transactions: [tx("tx-1", { type: "gift" })] })), fault: "bad_record" },
    { name: "February 30th", text: json(backup({ transactions: [tx("tx-1", { date: "2025-02-30" })] })), fault: "bad_record" },
    { name: "a date with a time", text: json(backup({ plannedExpenses: [{ ...plan, date: "2025-03-05T00:00" }] })), fault: "bad_record" },
    { name: "a record that is a number", text: json(backup({ categories: [7] })), fault: "bad_record" },
    { name: "a goal without a target", text: json(backup({ goals: [{ ...goal, targetAmount: null }] })), fault: "bad_record" },
    { name: "a journal entry without a date", text: json(backup({ activities: [{ ...activity, date: undefined }] })), fault: "bad_record" },
    { name: "a transaction id twice", text: json(backup({ transactions: [tx("tx-1"), tx("tx-1")] })), fault: "duplicate_id" },
    { name: "an empty id", text: json(backup({ transactions: [tx("")] })), fault: "bad_record" },
  ])("$name", ({ text, fault }) => {
    const reading = readBackupText(text);
    expect(reading.ok ? null : reading.fault).toBe(fault);
    if (!reading.ok) expect(reading.detail).not.toBe("");
  });

  test("10 000 nested levels are refused without a stack overflow", () => {
    const deep = `{"settings": ${"[".repeat(10_000)}${"]".repeat(10_000)}}`;
    expect(readBackupText(deep)).toMatchObject({ ok: false, fault: "not_document" });
  });

  test.each<{ name: string; bytes: Uint8Array; fault: BackupFault | null }>([
    { name: "0 bytes", bytes: new Uint8Array(), fault: "empty" },
    { name: "Latin-1 text", bytes: new Uint8Array([0x7b, 0x22, 0xe9, 0x22, 0x7d]), fault: "not_utf8" },
    { name: "UTF-8 with a BOM", bytes: new TextEncoder().encode("\uFEFF" + json(backup())), fault: null },
  ])("bytes: $name", ({ bytes, fault }) => {
    const reading = readBackupBytes(bytes);
    expect(reading.ok ? null : reading.fault).toBe(fault);
  });
});

describe("importing a backup", () => {
  const current = (): ZembraDocument => ({
    settings: { initialBalance: 0, currency: "RUB", isCurrencyConfigured: true, pinCode: "1234" },
    transactions: [tx("tx-1", { amount: 99 }) as never, tx("tx-local") as never],
    categories: [],
    goals: [],
    plannedExpenses: [],
    activities: [],
    pendingDeletions: {
      transactions: [
        { id: "tx-1", updatedAt: 5, deviceId: "d" },
        { id: "tx-gone", updatedAt: 5, deviceId: "d" },
      ],
    },
  });

  test("the backup's records win by id, the others stay, and none is the backup's own object", () => {
    const restored = readBackupText(json(backup())) as { ok: true; document: ZembraDocument };
    const before = current();
    const frozen = JSON.stringify(before);
    const merged = importBackup(before, restored.document);
    expect(JSON.stringify(before)).toBe(frozen);
    expect(merged.transactions.map((record) => [record.id, record.amount])).toEqual([
      ["tx-1", 5],
      ["tx-local", 5],
    ]);
    expect(merged.categories).toHaveLength(1);
    expect(merged.settings).toMatchObject({ currency: "USD", initialBalance: 100, pinCode: null, isCurrencyConfigured: true });
    // A deletion waiting to be sent would remove the restored record again on the service.
    expect(merged.pendingDeletions?.transactions?.map((deletion) => deletion.id)).toEqual(["tx-gone"]);
    expect(merged.transactions[0]).not.toBe(before.transactions[0]);
  });
});

describe("file names", () => {
  test.each([
    {
      name: "the account's UTC date, late in the evening west of UTC",
      account: "acc1",
      now: "2025-03-01T03:30:00Z",
      file: "zembra_backup_acc1_2025-03-01.json",
    },
    { name: "no account", account: null, now: "2025-12-31T23:59:59Z", file: "zembra_backup_data_2025-12-31.json" },
  ])("$name", ({ account, now, file }) => {
    expect(backupFileName(account, new Date(now))).toBe(file);
  });

  test("the copy kept before an import has a file-safe time in its name", () => {
    expect(beforeImportFileName(new Date("2025-03-01T10:20:30.456Z"))).toBe("zembra_data.before-import-2025-03-01T10-20-30-456Z.json");
  });
});
