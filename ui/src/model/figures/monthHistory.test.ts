// @vitest-environment node
import { describe, expect, test } from "vitest";
import type { Transaction } from "../document";
import { createMonthHistory, type MonthHistory } from "./monthHistory";

const record = (id: string, date: string | undefined, type: Transaction["type"] = "expense", amount = 10): Transaction =>
  ({ id, date, type, amount }) as Transaction;

const BASE: Transaction[] = [
  record("a", "2025-03-02"),
  record("b", "2025-02-10", "income", 100),
  record("c", "2025-03-01"),
  record("d", undefined, "income", 7),
  record("e", "2025-02-01", "saving", 5),
  record("f", "2025-01-15"),
];

/** What a history shows, as plain data: each month's record ids in order and its sums, the lifetime, the first date. */
function snapshot(history: MonthHistory) {
  return {
    months: Object.fromEntries(
      history.monthKeys.map((key) => [key, { ids: history.month(key).records.map((r) => r.id), sums: history.month(key).sums }]),
    ),
    lifetime: history.lifetime,
    firstDate: history.firstDate,
  };
}

describe("month history", () => {
  test("groups records by month in stored order, undated ones only in the lifetime", () => {
    const history = createMonthHistory()(BASE);
    expect(history.monthKeys).toEqual(["2025-01", "2025-02", "2025-03"]);
    expect(history.month("2025-03").records.map((r) => r.id)).toEqual(["a", "c"]);
    expect(history.month("2024-12").records).toEqual([]);
    expect(history.month("").records).toEqual([]);
    expect(history.lifetime).toMatchObject({ count: 6, income: 107, incomeCount: 2, expense: 30, deposit: 5 });
    expect(history.firstDate).toBe("2025-01-15");
  });

  // Each change is applied to the previous version, as the store does; the moved months must equal a fresh build.
  test.each<[string, (list: Transaction[]) => Transaction[]]>([
    ["an add at the head", (list) => [record("n", "2025-03-20"), ...list]],
    ["an add into a month with no record in the head", (list) => [list[0], record("n", "2025-01-02"), ...list.slice(1)]],
    ["an add between two records of its month", (list) => [list[0], list[1], record("n", "2025-03-09"), ...list.slice(2)]],
    ["an append at the tail", (list) => [...list, record("n", "2025-02-28")]],
    ["an edit of an amount", (list) => list.map((r) => (r.id === "c" ? { ...r, amount: 99 } : r))],
    ["an edit that moves a record to another month", (list) => list.map((r) => (r.id === "a" ? { ...r, date: "2024-12-31" } : r))],
    ["a record gets its date", (list) => list.map((r) => (r.id === "d" ? { ...r, date: "2025-02-05" } : r))],
    ["a delete that empties a month", (list) => list.filter((r) => r.id !== "f")],
    ["a delete in the middle", (list) => list.filter((r) => r.id !== "b")],
    ["two records swap places", (list) => [list[2], list[1], list[0], ...list.slice(3)]],
    ["everything goes", () => []],
  ])("%s moves the months as a fresh build would", (_name, change) => {
    const follow = createMonthHistory();
    follow(BASE);
    const next = change([...BASE]);
    expect(snapshot(follow(next))).toEqual(snapshot(createMonthHistory()(next)));
  });

  test("the same list gives the same history; an add touches only its month", () => {
    const follow = createMonthHistory();
    const first = follow(BASE);
    expect(follow(BASE)).toBe(first);
    const second = follow([record("n", "2025-03-20"), ...BASE]);
    expect(second.month("2025-02")).toBe(first.month("2025-02"));
    expect(second.month("2025-03").records.map((r) => r.id)).toEqual(["n", "a", "c"]);
  });

  test("records of thirty years add up in the lifetime and the first date is the oldest", () => {
    const records: Transaction[] = [];
    for (let year = 1996; year < 2026; year++) {
      for (let month = 1; month <= 12; month++) {
        records.push(record(`i${year}${month}`, `${year}-${String(month).padStart(2, "0")}-15`, "income", 100));
        records.push(record(`e${year}${month}`, `${year}-${String(month).padStart(2, "0")}-16`, "expense", 40));
      }
    }
    const history = createMonthHistory()(records.reverse());
    expect(history.monthKeys).toHaveLength(360);
    expect(history.lifetime).toMatchObject({ count: 720, income: 36_000, expense: 14_400 });
    expect(history.firstDate).toBe("1996-01-15");
  });

  test("a malformed date stays out of the first date", () => {
    expect(createMonthHistory()([record("x", "2020-01"), record("y", "2021-05-03")]).firstDate).toBe("2021-05-03");
  });
});
