// @vitest-environment node
import { describe, expect, it, test } from "vitest";
import type { Category, Goal, Transaction } from "../document";
import { cleanAmountText, MAX_AMOUNT, readAmount } from "./amountText";
import { isSaneDateKey, readDateKey, stepDateByMonth, weekdayIndex } from "./calendarDays";
import {
  checkForm,
  editedTransaction,
  newTransactionFromForm,
  offeredCategories,
  offeredGoals,
  startForm,
  withType,
  NOTE_MAX_LENGTH,
  type FormContext,
  type FormError,
  type TransactionFormState,
} from "./transactionForm";
import { isEditable, isGoalMovement } from "./transactionKinds";

const NOW = new Date(2025, 2, 31, 10, 0);

describe("amount field", () => {
  test.each([
    ["1 234,567", "1234,56"],
    ["1.2.3", "1.23"],
    ["12,345", "12,34"],
    ["abc", ""],
    ["12abc3", "123"],
    ["-50", "50"],
    ["1e309", "1309"],
    [",5", ",5"],
    ["0,01", "0,01"],
    ["12,345.6", "12,34"],
    ["1 500", "1500"],
    ["-15.999", "15.99"],
    ["10.", "10."],
    ["₽ 2,5,0", "2,50"],
    ["1e5", "15"],
  ])("typing %j leaves %j", (typed, expected) => {
    expect(cleanAmountText(typed)).toBe(expected);
  });

  test.each<[string, ReturnType<typeof readAmount>]>([
    ["1500", { ok: true, amount: 1500 }],
    ["0,01", { ok: true, amount: 0.01 }],
    ["12.5", { ok: true, amount: 12.5 }],
    ["12,5", { ok: true, amount: 12.5 }],
    ["0.01", { ok: true, amount: 0.01 }],
    [" 1 500,75 ", { ok: true, amount: 1500.75 }],
    ["10.", { ok: true, amount: 10 }],
    [" 1 234,50 ", { ok: true, amount: 1234.5 }],
    ["7.", { ok: true, amount: 7 }],
    [".5", { ok: true, amount: 0.5 }],
    [",5", { ok: true, amount: 0.5 }],
    [String(MAX_AMOUNT), { ok: true, amount: MAX_AMOUNT }],
    ["", { ok: false, problem: "notPositive" }],
    [",", { ok: false, problem: "notPositive" }],
    ["0", { ok: false, problem: "notPositive" }],
    ["0,00", { ok: false, problem: "notPositive" }],
    ["-5", { ok: false, problem: "notPositive" }],
    ["abc", { ok: false, problem: "notPositive" }],
    ["12abc", { ok: false, problem: "notPositive" }],
    ["1e309", { ok: false, problem: "notPositive" }],
    ["Infinity", { ok: false, problem: "notPositive" }],
    ["0x10", { ok: false, problem: "notPositive" }],
    ["1,2,3", { ok: false, problem: "notPositive" }],
    ["1.2.3", { ok: false, problem: "notPositive" }],
    ["1.234", { ok: false, problem: "tooManyDecimals" }],
    ["1000000000000", { ok: false, problem: "tooLarge" }],
    ["9".repeat(400), { ok: false, problem: "tooLarge" }],
  ])("reading %j gives %j", (text, expected) => {
    const reading = readAmount(text);
    expect(reading).toEqual(expected);
    if (reading.ok) expect(Number.isFinite(reading.amount)).toBe(true);
  });
});

describe("calendar days", () => {
  test.each([
    ["2025-03-31", -1, "2025-02-28"],
    ["2024-03-31", -1, "2024-02-29"],
    ["2025-01-15", -1, "2024-12-15"],
    ["2024-12-31", 1, "2025-01-31"],
    ["2025-05-31", 1, "2025-06-30"],
    ["2025-04-00", 1, "2025-05-01"],
    ["2025-04-xx", 1, "2025-04-30"],
    ["", -1, "2025-02-28"],
    ["1970-01-10", -1, "1970-01-10"],
    ["2100-12-10", 1, "2100-12-10"],
  ])("%j stepped by %i month is %j", (from, delta, expected) => {
    expect(stepDateByMonth(from, delta, NOW)).toBe(expected);
  });

  test.each([
    ["2025-02-28", true],
    ["1970-01-01", true],
    ["2100-12-31", true],
    ["2024-02-29", true],
    ["2025-02-29", false],
    ["2025-13-01", false],
    ["2025-00-10", false],
    ["1969-12-31", false],
    ["2101-01-01", false],
    ["275760-09-13", false],
    ["2025-1-5", false],
    ["", false],
  ])("%j is a sane date: %s", (key, expected) => {
    expect(isSaneDateKey(key)).toBe(expected);
  });

  test.each([
    ["2025-02-30", { year: 2025, month: 1, day: 30 }],
    ["2025-01-05", { year: 2025, month: 0, day: 5 }],
    ["2025-13-01", { year: 2025, month: 12, day: 1 }],
    ["2025-3-7", { year: 2025, month: 2, day: 7 }],
    ["2025-13", { year: 2025, month: 2, day: 31 }],
    ["", { year: 2025, month: 2, day: 31 }],
    [null, { year: 2025, month: 2, day: 31 }],
    ["2025-xx-01", { year: 2025, month: 2, day: 31 }],
    ["2025-01-01-01", { year: 2025, month: 2, day: 31 }],
  ])("reads %j as written, or as today", (text, expected) => {
    expect(readDateKey(text, NOW)).toEqual(expected);
  });

  it("counts weekdays from Monday", () => {
    expect(weekdayIndex(2025, 2, 31)).toBe(0);
    expect(weekdayIndex(2025, 2, 30)).toBe(6);
  });
});

const expenseCategory = { id: "cat-food", name: "Food", type: "expense", icon: "restaurant", color: "#fff", updatedAt: 1 } as Category;
const incomeCategory = { id: "cat-pay", name: "Pay", type: "income", icon: "payments", color: "#0f0", updatedAt: 1 } as Category;
const goal = { id: "goal-car", name: "Car", targetAmount: 1000, currentAmount: 10, icon: "", color: "", createdAt: "" } as Goal;

describe("form", () => {
  const form = (fields: Partial<TransactionFormState>): TransactionFormState => ({
    ...startForm(NOW),
    ...fields,
  });

  it("starts an add on today's date as an expense, and an edit from the record", () => {
    expect(startForm(NOW)).toEqual({ type: "expense", amountText: "", categoryId: "", goalId: "", date: "2025-03-31", note: "" });
    const record = { id: "tx-1", type: "income", amount: 12.5, categoryId: "cat-pay", date: "", description: "x" } as Transaction;
    expect(startForm(NOW, record)).toEqual({
      type: "income",
      amountText: "12.5",
      categoryId: "cat-pay",
      goalId: "",
      date: "2025-03-31",
      note: "x",
    });
  });

  it("clears the choice when the type changes", () => {
    expect(withType(form({ categoryId: "cat-food", goalId: "goal-car" }), "income")).toMatchObject({
      type: "income",
      categoryId: "",
      goalId: "",
    });
  });

  test.each([
    ["add", "income", ["cat-pay"]],
    ["add", "expense", ["cat-food"]],
    ["add", "saving", ["cat-food"]],
    ["edit", "expense", ["cat-food"]],
    ["edit", "saving_withdrawal", []],
  ] as const)("%s offers for %s: %j", (mode, type, ids) => {
    expect(offeredCategories([expenseCategory, incomeCategory], type, mode).map((category) => category.id)).toEqual(ids);
  });

  test.each<[string, Partial<TransactionFormState>, FormContext, FormError | null]>([
    ["empty amount", { amountText: "" }, { goals: [], offeredCategoryCount: 0 }, "notify.enterPositiveAmount"],
    ["amount before category", { amountText: "0" }, { goals: [], offeredCategoryCount: 2 }, "notify.enterPositiveAmount"],
    ["three decimals", { amountText: "1.005" }, { goals: [], offeredCategoryCount: 0 }, "notify.amountTooManyDecimals"],
    ["huge amount", { amountText: "1" + "0".repeat(15) }, { goals: [], offeredCategoryCount: 0 }, "notify.amountTooLarge"],
    [
      "date before the sane range",
      { amountText: "5", date: "1900-01-01" },
      { goals: [], offeredCategoryCount: 0 },
      "notify.dateOutOfRange",
    ],
    ["impossible date", { amountText: "5", date: "2025-02-30" }, { goals: [], offeredCategoryCount: 0 }, "notify.dateOutOfRange"],
    ["expense without category when some exist", { amountText: "5" }, { goals: [], offeredCategoryCount: 1 }, "notify.selectCategory"],
    ["expense without category when none exist", { amountText: "5" }, { goals: [goal], offeredCategoryCount: 0 }, null],
    [
      "deposit without goal when some exist",
      { type: "saving", amountText: "5" },
      { goals: [goal], offeredCategoryCount: 1 },
      "notify.selectGoal",
    ],
    ["deposit without goal when none exist", { type: "saving", amountText: "5" }, { goals: [], offeredCategoryCount: 1 }, null],
    ["complete expense", { amountText: "5", categoryId: "cat-food" }, { goals: [], offeredCategoryCount: 1 }, null],
    ["note of the longest length", { amountText: "5", note: "n".repeat(NOTE_MAX_LENGTH) }, { goals: [], offeredCategoryCount: 0 }, null],
    [
      "note one past the longest",
      { amountText: "5", note: "n".repeat(NOTE_MAX_LENGTH + 1) },
      { goals: [], offeredCategoryCount: 0 },
      "notify.noteTooLong",
    ],
    [
      "long note kept as stored",
      { amountText: "5", note: "n".repeat(900) },
      { goals: [], offeredCategoryCount: 0, storedNote: "n".repeat(900) },
      null,
    ],
    [
      "long stored note changed",
      { amountText: "5", note: "m".repeat(900) },
      { goals: [], offeredCategoryCount: 0, storedNote: "n".repeat(900) },
      "notify.noteTooLong",
    ],
    [
      "white space around a note does not count",
      { amountText: "5", note: ` ${"n".repeat(NOTE_MAX_LENGTH)}\n` },
      { goals: [], offeredCategoryCount: 0 },
      null,
    ],
  ])("%s", (_name, fields, context, expected) => {
    const check = checkForm(form(fields), context, NOW);
    expect(check.ok ? null : check.error).toBe(expected);
  });

  it("turns a deposit into a record naming only its goal, on today when no date is set", () => {
    const deposit = form({
      type: "saving",
      amountText: "0,01",
      categoryId: "cat-food",
      goalId: "goal-car",
      date: "",
      note: "  for the car ",
    });
    const check = checkForm(deposit, { goals: [goal], offeredCategoryCount: 1 }, NOW);
    if (!check.ok) throw new Error(check.error);
    expect(newTransactionFromForm(deposit, check)).toEqual({
      type: "saving",
      amount: 0.01,
      categoryId: undefined,
      goalId: "goal-car",
      date: "2025-03-31",
      description: "for the car",
    });
  });

  it("overlays an edit on the stored record, keeps an untouched description and drops a cleared category", () => {
    const stored: Transaction = {
      id: "tx-1",
      type: "expense",
      amount: 10,
      categoryId: "cat-food",
      date: "2025-03-01",
      description: "from another device",
      createdAt: "2025-03-01T10:00:00.000Z",
    };
    const edit = { ...startForm(NOW, stored), type: "income" as const, categoryId: "", amountText: "25", date: "2025-03-02" };
    const check = checkForm(edit, { goals: [], offeredCategoryCount: 0 }, NOW);
    if (!check.ok) throw new Error(check.error);
    const edited = editedTransaction(stored, edit, check);
    expect(edited).toEqual({
      id: "tx-1",
      type: "income",
      amount: 25,
      date: "2025-03-02",
      description: "from another device",
      createdAt: "2025-03-01T10:00:00.000Z",
    });
    expect("categoryId" in edited).toBe(false);
    expect(stored.categoryId).toBe("cat-food");
    const cleared = { ...edit, note: "   " };
    const clearedCheck = checkForm(cleared, { goals: [], offeredCategoryCount: 0 }, NOW);
    if (!clearedCheck.ok) throw new Error(clearedCheck.error);
    expect(editedTransaction(stored, cleared, clearedCheck).description).toBe("");
  });
});

describe("kinds of record", () => {
  test.each([
    [{ type: "expense" }, false, true],
    [{ type: "income" }, false, true],
    [{ type: "saving", goalId: "g" }, true, false],
    [{ type: "saving_withdrawal", goalId: "g" }, true, false],
    [{ type: "income", goalId: "g" }, true, false],
    [{ type: "expense", goalId: "g" }, false, false],
  ] as const)("%j: goal movement %s, editable %s", (record, movement, editable) => {
    expect(isGoalMovement(record)).toBe(movement);
    expect(isEditable(record)).toBe(editable);
  });
});

describe("goals a deposit may go to", () => {
  const goal = (id: string, completedAt?: string | null) =>
    ({ id, name: id, targetAmount: 500, currentAmount: 500, icon: "", color: "", createdAt: "", completedAt }) as Goal;
  const goals = [goal("goal-open"), goal("goal-restored", null), goal("goal-done", "2025-03-01T00:00:00.000Z")];
  test.each<[string, string | undefined, string[]]>([
    ["a new deposit is offered the active goals only", undefined, ["goal-open", "goal-restored"]],
    ["an edited deposit into a completed goal still shows its goal", "goal-done", ["goal-open", "goal-restored", "goal-done"]],
  ])("%s", (_name, chosen, ids) => {
    expect(offeredGoals(goals, chosen).map((offered) => offered.id)).toEqual(ids);
  });
});
