// @vitest-environment node
import { describe, expect, test } from "vitest";
import type { Goal } from "../document";
import { capitalFigures, goalsBreakdown, goalStatus, savingsOverview } from "./goalBlocks";

const goal = (current: unknown, target: unknown, fields: Partial<Goal> = {}): Goal =>
  ({
    id: `goal-${String(current)}-${String(target)}`,
    name: "G",
    icon: "",
    color: "",
    createdAt: "",
    currentAmount: current,
    targetAmount: target,
    ...fields,
  }) as Goal;

describe("capital", () => {
  test("adds the goals to the balance and reads the initial balance as a number", () => {
    expect(capitalFigures(1500, 300, [goal(300, 1000), goal(50, 50, { completedAt: "x" })], "250")).toEqual({
      balance: 1500,
      inGoals: 300,
      goalCount: 2,
      capital: 1800,
      initialBalance: 250,
    });
    expect(capitalFigures(0, 0, [], undefined).initialBalance).toBe(0);
  });
});

describe("savings overview", () => {
  test.each([
    { name: "no goals", goals: [], saved: 0, expected: { target: 0, progress: 0, remaining: 0 } },
    { name: "a third saved", goals: [goal(100, 300)], saved: 100, expected: { target: 300, progress: 33, remaining: 200 } },
    { name: "more saved than planned", goals: [goal(500, 400)], saved: 500, expected: { target: 400, progress: 100, remaining: 0 } },
    // A completed goal's money has left the savings; its target stays planned, so the remainder grows.
    {
      name: "a completed goal",
      goals: [goal(200, 200, { completedAt: "2025-01-01" }), goal(100, 300)],
      saved: 100,
      expected: { target: 500, progress: 20, remaining: 400 },
    },
    {
      name: "targets stored as text",
      goals: [goal(0, "150"), goal(0, "x")],
      saved: 75,
      expected: { target: 150, progress: 50, remaining: 75 },
    },
  ])("$name", ({ goals, saved, expected }) => {
    expect(savingsOverview(goals, saved)).toMatchObject({ saved, goalCount: goals.length, ...expected });
  });
});

describe("goal status and breakdown", () => {
  test.each([
    { name: "no goals", goals: [], expected: { total: 0, done: 0, inProgress: 0, averageProgress: 0, averageTarget: 0 } },
    {
      // 100 (capped from 150), 25, 0 (no target): 125 / 3 = 41.67; targets 200 + 400 + 0 = 600 / 3.
      name: "a mix, a completed goal still done by its amount",
      goals: [goal(300, 200, { completedAt: "2025-01-01" }), goal(100, 400), goal(0, 0)],
      expected: { total: 3, done: 2, inProgress: 1, averageProgress: 42, averageTarget: 200 },
    },
    {
      name: "average target rounds half up",
      goals: [goal(0, 100), goal(0, 201)],
      expected: { averageTarget: 151, averageProgress: 0, done: 0, inProgress: 2 },
    },
  ])("$name", ({ goals, expected }) => {
    expect(goalStatus(goals)).toMatchObject(expected);
  });

  test("each goal in stored order with its progress and state", () => {
    const rows = goalsBreakdown([goal(150, 100, { icon: "flight" }), goal(1, 3), goal(5, 0)]);
    expect(rows.map(({ icon, achieved, progress, current }) => ({ icon, achieved, progress, current }))).toEqual([
      { icon: "flight", achieved: true, progress: 100, current: 150 },
      { icon: "savings", achieved: false, progress: 33, current: 1 },
      { icon: "savings", achieved: true, progress: 0, current: 5 },
    ]);
  });
});
