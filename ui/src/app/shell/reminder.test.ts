import { beforeEach, describe, expect, it } from "vitest";
import type { PlannedExpense } from "../../model/document";
import { takeDailyReminder } from "./reminder";

const payment = (id: string, date: string): PlannedExpense => ({
  id,
  title: id,
  amount: 100,
  date,
  createdAt: "2025-01-01T00:00:00.000Z",
});

const planned = [payment("rent", "2025-03-10"), payment("later", "2025-03-11"), payment("phone", "2025-03-10")];

describe("takeDailyReminder", () => {
  beforeEach(() => localStorage.clear());

  it("reminds of today's payments in stored order and remembers the day", () => {
    expect(takeDailyReminder(localStorage, "u1", planned, "2025-03-10")?.map((p) => p.id)).toEqual(["rent", "phone"]);
    expect(localStorage.getItem("zembra_planned_reminder_u1")).toBe("2025-03-10");
  });

  it("reminds at most once per account and day", () => {
    takeDailyReminder(localStorage, "u1", planned, "2025-03-10");
    expect(takeDailyReminder(localStorage, "u1", planned, "2025-03-10")).toBeNull();
    expect(takeDailyReminder(localStorage, "u2", planned, "2025-03-10")).toHaveLength(2);
    expect(takeDailyReminder(localStorage, "u1", planned, "2025-03-11")).toHaveLength(1);
  });

  it.each([
    ["no payments today", planned, "2025-03-12"],
    ["no planned list at all", undefined, "2025-03-10"],
  ])("leaves the day unmarked with %s", (_, list, today) => {
    localStorage.setItem("zembra_planned_reminder_u1", "2025-03-01");
    expect(takeDailyReminder(localStorage, "u1", list, today)).toBeNull();
    expect(localStorage.getItem("zembra_planned_reminder_u1")).toBe("2025-03-01");
  });
});
