// @vitest-environment node
import { describe, expect, test } from "vitest";
import type { PlannedExpense } from "../document";
import { groupPlannedPayments, nextDueDate, paidOutcome, validatePlanForm, type PlanForm } from "./planning";

describe("next due date", () => {
  test.each([
    { name: "monthly, mid-month", date: "2025-03-15", repeat: "monthly", day: undefined, next: "2025-04-15" },
    { name: "monthly from 31 January, leap year", date: "2028-01-31", repeat: "monthly", day: 31, next: "2028-02-29" },
    { name: "monthly from 31 January", date: "2027-01-31", repeat: "monthly", day: 31, next: "2027-02-28" },
    { name: "monthly from the cut 28 February back to the 31st", date: "2027-02-28", repeat: "monthly", day: 31, next: "2027-03-31" },
    { name: "monthly to a 30-day month", date: "2027-03-31", repeat: "monthly", day: 31, next: "2027-04-30" },
    { name: "monthly across the year", date: "2026-12-31", repeat: "monthly", day: 31, next: "2027-01-31" },
    {
      name: "monthly without a remembered day keeps the date's own",
      date: "2027-02-28",
      repeat: "monthly",
      day: undefined,
      next: "2027-03-28",
    },
    { name: "yearly from 29 February", date: "2028-02-29", repeat: "yearly", day: 29, next: "2029-02-28" },
    { name: "yearly back to 29 February in a leap year", date: "2031-02-28", repeat: "yearly", day: 29, next: "2032-02-29" },
    { name: "a remembered day out of range is ignored", date: "2027-01-10", repeat: "monthly", day: 45, next: "2027-02-10" },
  ] as const)("$name", ({ date, repeat, day, next }) => {
    expect(nextDueDate(date, repeat, day)).toBe(next);
  });

  test.each(["", "2027-02-30", "31.01.2027", "2027-13-01"])("no next date after '%s'", (date) => {
    expect(nextDueDate(date, "monthly")).toBeNull();
  });
});

const plan = (id: string, date: string, fields: Partial<PlannedExpense> = {}): PlannedExpense => ({
  id,
  title: id,
  amount: 100,
  date,
  createdAt: "2025-01-01T00:00:00.000Z",
  ...fields,
});

test("the planning screen groups by date seen from today, each group by date then title", () => {
  const payments = [
    plan("later-b", "2025-04-01"),
    plan("today", "2025-03-15"),
    plan("overdue-old", "2024-12-31"),
    plan("month", "2025-03-31"),
    plan("overdue", "2025-03-14"),
    plan("later-a", "2025-04-01"),
    plan("broken", "someday"),
  ];
  const groups = groupPlannedPayments(payments, "2025-03-15", "en");
  expect(groups.map((group) => [group.id, group.payments.map((payment) => payment.id)])).toEqual([
    ["overdue", ["overdue-old", "overdue"]],
    ["today", ["today"]],
    ["thisMonth", ["month"]],
    ["later", ["later-a", "later-b", "broken"]],
  ]);
  expect(groupPlannedPayments([], "2025-03-15", "en")).toEqual([]);
});

describe("paying", () => {
  test("a monthly payment on 31 January moves to the end of February, then to 31 March", () => {
    let payment = plan("rent", "2027-01-31", { repeat: "monthly", repeatDay: 31 });
    const dates: string[] = [];
    for (let i = 0; i < 3; i++) {
      const outcome = paidOutcome(payment, payment.date);
      payment = outcome!.next!;
      dates.push(payment.date);
    }
    expect(dates).toEqual(["2027-02-28", "2027-03-31", "2027-04-30"]);
  });

  test("a one-off payment is removed", () => {
    expect(paidOutcome(plan("gift", "2025-03-15"), "2025-03-15")).toEqual({ next: null });
  });

  test("a second press for the same due date does nothing", () => {
    const first = plan("rent", "2025-03-15", { repeat: "monthly" });
    const moved = paidOutcome(first, "2025-03-15")!.next!;
    expect(paidOutcome(moved, "2025-03-15")).toBeNull();
    expect(paidOutcome(undefined, "2025-03-15")).toBeNull();
  });
});

describe("planned payment form", () => {
  const form = (fields: Partial<PlanForm>): PlanForm => ({ title: "Rent", amountText: "700", date: "2027-01-31", ...fields });
  const categories = new Set(["cat-home"]);

  test.each([
    { name: "empty title", input: { title: " " }, error: "emptyTitle" },
    { name: "500-character title", input: { title: "t".repeat(500) }, error: "titleTooLong" },
    { name: "zero amount", input: { amountText: "0" }, error: "invalidAmount" },
    { name: "letters", input: { amountText: "rent" }, error: "invalidAmount" },
    { name: "huge amount", input: { amountText: "5000000000000" }, error: "amountTooLarge" },
    { name: "no date", input: { date: "" }, error: "invalidDate" },
    { name: "30 February", input: { date: "2027-02-30" }, error: "invalidDate" },
    { name: "year 9999", input: { date: "9999-01-01" }, error: "invalidDate" },
  ])("refuses $name", ({ input, error }) => {
    expect(validatePlanForm(form(input), categories)).toEqual({ ok: false, error });
  });

  test.each([
    {
      name: "monthly remembers its day",
      input: { repeat: "monthly" as const, categoryId: "cat-home" },
      fields: { repeat: "monthly", repeatDay: 31, categoryId: "cat-home" },
    },
    { name: "one-off", input: {}, fields: { repeat: undefined, repeatDay: undefined } },
    { name: "a deleted category is dropped", input: { categoryId: "cat-gone" }, fields: { categoryId: undefined } },
  ])("accepts $name", ({ input, fields }) => {
    const result = validatePlanForm(form(input), categories);
    expect(result).toMatchObject({ ok: true, fields: { title: "Rent", amount: 700, date: "2027-01-31", ...fields } });
  });
});
