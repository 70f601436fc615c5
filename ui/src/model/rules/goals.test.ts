// @vitest-environment node
import { describe, expect, test } from "vitest";
import type { Goal } from "../document";
import { goalList } from "../queries/goalList";
import { goalProgress, validateGoalForm, validateGoalMove } from "./goals";

const goal = (id: string, name: string, currentAmount: number, targetAmount: number, completedAt?: string): Goal => ({
  id,
  name,
  currentAmount,
  targetAmount,
  icon: "savings",
  color: "var(--accent-cyan)",
  createdAt: "2025-01-01T00:00:00.000Z",
  completedAt,
});

describe("goal editor and money dialogs", () => {
  test.each([
    { name: "empty name", input: ["", "100"], result: { ok: false, error: "emptyName" } },
    { name: "only spaces", input: ["  ", "100"], result: { ok: false, error: "emptyName" } },
    { name: "500-character name", input: ["x".repeat(500), "100"], result: { ok: false, error: "nameTooLong" } },
    { name: "target of zero", input: ["Car", "0"], result: { ok: false, error: "invalidTarget" } },
    { name: "empty target", input: ["Car", ""], result: { ok: false, error: "invalidTarget" } },
    { name: "negative target", input: ["Car", "-1"], result: { ok: false, error: "invalidTarget" } },
    { name: "target of letters", input: ["Car", "abc"], result: { ok: false, error: "invalidTarget" } },
    { name: "huge target", input: ["Car", "10000000000000"], result: { ok: false, error: "targetTooLarge" } },
    {
      name: "valid, trimmed, comma as the decimal mark",
      input: [" Car ", "1500,25"],
      result: { ok: true, name: "Car", targetAmount: 1500.25 },
    },
  ] as const)("$name", ({ input, result }) => {
    expect(validateGoalForm(input[0], input[1])).toEqual(result);
  });

  const saved = { currentAmount: 500 };
  test.each([
    { name: "deposit beyond any balance", kind: "deposit", text: "1000000", result: { ok: true, amount: 1_000_000 } },
    { name: "deposit of zero", kind: "deposit", text: "0", result: { ok: false, error: "invalidAmount" } },
    { name: "deposit of letters", kind: "deposit", text: "abc", result: { ok: false, error: "invalidAmount" } },
    { name: "huge deposit", kind: "deposit", text: "10000000000000", result: { ok: false, error: "amountTooLarge" } },
    { name: "withdraw exactly what is saved", kind: "withdraw", text: "500", result: { ok: true, amount: 500 } },
    { name: "withdraw one cent more", kind: "withdraw", text: "500,01", result: { ok: false, error: "exceedsSavings" } },
    { name: "withdraw a negative amount", kind: "withdraw", text: "-10", result: { ok: false, error: "invalidAmount" } },
  ] as const)("$name", ({ kind, text, result }) => {
    expect(validateGoalMove(kind, text, saved)).toEqual(result);
  });
});

describe("goal progress", () => {
  test.each([
    { name: "part saved", goal: goal("g", "A", 800, 1000), override: undefined, progress: 80, reached: false },
    { name: "beyond the target", goal: goal("g", "A", 1200, 1000), override: undefined, progress: 120, reached: true },
    {
      name: "typed target below the saved amount",
      goal: goal("g", "A", 800, 1000),
      override: "700",
      progress: (800 / 700) * 100,
      reached: true,
    },
    { name: "blank target field keeps the stored target", goal: goal("g", "A", 800, 1000), override: " ", progress: 80, reached: false },
    { name: "no target", goal: goal("g", "A", 800, 0), override: undefined, progress: 0, reached: false },
    { name: "typed target that is no number", goal: goal("g", "A", 800, 1000), override: ",", progress: 0, reached: false },
  ])("$name", ({ goal: record, override, progress, reached }) => {
    expect(goalProgress(record, override)).toMatchObject({ progress, reached });
  });

  const goals = [
    goal("g1", "Ноутбук", 900, 1000),
    goal("g2", "Дом", 1200, 1000, "2025-02-01T00:00:00.000Z"),
    goal("g3", "Отпуск", 1200, 1000),
    goal("g4", "Авто", 0, 1000),
    goal("g5", "Бассейн", 0, 1000),
  ];
  test.each([
    { filter: "all", search: "", expected: ["g3", "g1", "g4", "g5", "g2"] },
    { filter: "active", search: "", expected: ["g3", "g1", "g4", "g5"] },
    { filter: "completed", search: "", expected: ["g2"] },
    { filter: "all", search: "ОТП", expected: ["g3"] },
    { filter: "all", search: "   ", expected: ["g3", "g1", "g4", "g5", "g2"] },
  ] as const)("detail list: filter $filter, search '$search'", ({ filter, search, expected }) => {
    const rows = goalList(goals, { filter, search, language: "ru" });
    expect(rows.map((row) => row.goal.id)).toEqual(expected);
  });

  test("a reached goal is drawn as done before it is completed", () => {
    const rows = goalList(goals, { filter: "all", search: "", language: "ru" });
    expect(Object.fromEntries(rows.map((row) => [row.goal.id, row.done]))).toEqual({ g1: false, g2: true, g3: true, g4: false, g5: false });
  });
});
