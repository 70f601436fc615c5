// @vitest-environment node
import { describe, expect, it, test } from "vitest";
import { dateKey, monthKey, stepMonth, timeOfDay } from "./dates";

describe("month stepping", () => {
  test.each([
    [{ year: 2025, month: 0 }, -1, { year: 2024, month: 11 }],
    [{ year: 2024, month: 11 }, 1, { year: 2025, month: 0 }],
    [{ year: 2025, month: 5 }, 1, { year: 2025, month: 6 }],
    [{ year: 2025, month: 5 }, -18, { year: 2023, month: 11 }],
  ])("%j stepped by %i is %j", (from, delta, expected) => {
    expect(stepMonth(from, delta)).toEqual(expected);
  });

  it("writes the local date and time zero-padded", () => {
    const moment = new Date(2025, 0, 5, 7, 3, 59);
    expect(dateKey(moment)).toBe("2025-01-05");
    expect(timeOfDay(moment)).toBe("07:03");
    expect(monthKey(2025, 0)).toBe("2025-01");
    expect(monthKey(2024, 11)).toBe("2024-12");
  });
});
