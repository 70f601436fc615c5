import { describe, expect, test } from "vitest";
import type { Goal, GoalMovements } from "../document";
import { joinMovements, mergeGoalVersions, moveGoal, readMovements, savedAmount, withMovements } from "./goalMovements";

function goal(fields: Partial<Goal> = {}): Goal {
  return {
    id: "goal-1",
    name: "Car",
    targetAmount: 1000,
    currentAmount: 100,
    icon: "savings",
    color: "#123456",
    createdAt: "2025-01-01T00:00:00.000Z",
    updatedAt: 10,
    deviceId: "phone",
    ...fields,
  };
}

const base = { base: 100, baseUpdatedAt: 10, baseDeviceId: "phone" };
const tallies = (byDevice: GoalMovements["byDevice"], from: Partial<GoalMovements> = {}): GoalMovements => ({ ...base, ...from, byDevice });

describe("joining tallies", () => {
  const cases: Array<[string, GoalMovements, GoalMovements, number]> = [
    [
      "deposits on two devices both count",
      tallies({ phone: { added: 30, removed: 0 } }),
      tallies({ laptop: { added: 20, removed: 0 } }),
      150,
    ],
    [
      "a device's later tally covers its earlier one",
      tallies({ phone: { added: 30, removed: 5 } }),
      tallies({ phone: { added: 10, removed: 5 } }),
      125,
    ],
    [
      "a withdrawal here and a deposit there",
      tallies({ phone: { added: 0, removed: 40 } }),
      tallies({ laptop: { added: 15, removed: 0 } }),
      75,
    ],
    [
      "withdrawals on both devices of more than there is stop at 0",
      tallies({ phone: { added: 0, removed: 80 } }),
      tallies({ laptop: { added: 0, removed: 90 } }),
      0,
    ],
    [
      "a later base wins with its own tallies",
      tallies({ phone: { added: 30, removed: 0 } }),
      tallies({ laptop: { added: 1, removed: 0 } }, { base: 500, baseUpdatedAt: 20 }),
      501,
    ],
    [
      "one deposit deleted on both devices is undone once",
      tallies({ phone: { added: 50, removed: 0 } }, { reversals: { "tx-1": -50 } }),
      tallies({ phone: { added: 50, removed: 0 } }, { reversals: { "tx-1": -50 } }),
      100,
    ],
    [
      "two deposits deleted, one on each device, are both undone",
      tallies({ phone: { added: 80, removed: 0 } }, { reversals: { "tx-1": -50 } }),
      tallies({ phone: { added: 80, removed: 0 } }, { reversals: { "tx-2": -30 } }),
      100,
    ],
    [
      "a deposit edited before one device deleted it is undone by the larger amount",
      tallies({ phone: { added: 70, removed: 0 } }, { reversals: { "tx-1": -50 } }),
      tallies({ phone: { added: 50, removed: 0 } }, { reversals: { "tx-1": -70 } }),
      100,
    ],
  ];

  test.each(cases)("%s; in either order, and again", (_name, a, b, expected) => {
    const ab = joinMovements(a, b);
    expect(savedAmount(ab)).toBe(expected);
    expect(joinMovements(b, a)).toEqual(ab);
    expect(joinMovements(ab, a)).toEqual(ab);
    expect(joinMovements(ab, b)).toEqual(ab);
    expect(joinMovements(ab, ab)).toEqual(ab);
  });

  test("three sets join the same whichever two meet first", () => {
    const [a, b, c] = [
      tallies({ phone: { added: 3, removed: 1 } }),
      tallies({ laptop: { added: 7, removed: 0 } }, { baseUpdatedAt: 5 }),
      tallies({ tablet: { added: 2, removed: 2 }, phone: { added: 4, removed: 0 } }),
    ];
    expect(joinMovements(joinMovements(a, b), c)).toEqual(joinMovements(a, joinMovements(b, c)));
  });
});

describe("moving money", () => {
  test("a goal without tallies counts from its own amount, as read from its version", () => {
    const moved = moveGoal(goal(), 50, "laptop");
    expect(moved.currentAmount).toBe(150);
    expect(moved.movements).toEqual(tallies({ laptop: { added: 50, removed: 0 } }));
  });

  test("a withdrawal tallies only what it could take", () => {
    const moved = moveGoal(goal({ currentAmount: 30 }), -50, "phone");
    expect(moved.currentAmount).toBe(0);
    expect(moved.movements?.byDevice.phone).toEqual({ added: 0, removed: 30 });
  });

  test("after withdrawals elsewhere took the sum below 0, a deposit starts from the 0 shown", () => {
    const overdrawn = goal({
      currentAmount: 0,
      movements: tallies({ phone: { added: 0, removed: 80 }, laptop: { added: 0, removed: 90 } }),
    });
    expect(moveGoal(overdrawn, 25, "phone").currentAmount).toBe(25);
  });

  test("tallies out of step with the amount start again from the amount", () => {
    const edited = goal({ currentAmount: 700, movements: tallies({ phone: { added: 5, removed: 0 } }) });
    expect(moveGoal(edited, 10, "phone")).toMatchObject({
      currentAmount: 710,
      movements: tallies({ phone: { added: 10, removed: 0 } }, { base: 700 }),
    });
  });

  test.each([
    ["a deposit", -50, 100],
    ["a withdrawal", 30, 180],
  ])("deleting %s undoes it under the transaction's id, once however often it is deleted", (_name, delta, expected) => {
    const before = goal({ currentAmount: 150, movements: tallies({ phone: { added: 50, removed: 0 } }) });
    const deleted = moveGoal(before, delta, "laptop", "tx-1");
    expect(deleted).toMatchObject({
      currentAmount: expected,
      movements: { reversals: { "tx-1": delta }, byDevice: { phone: { added: 50, removed: 0 } } },
    });
    expect(moveGoal(deleted, delta, "phone", "tx-1")).toBe(deleted);
  });

  test("a deletion that the floor at 0 stops part way still reads as the amount shown", () => {
    const deleted = moveGoal(goal({ currentAmount: 20, movements: tallies({ phone: { added: 0, removed: 80 } }) }), -50, "phone", "tx-1");
    expect(deleted.currentAmount).toBe(0);
    expect(savedAmount(deleted.movements!)).toBe(0);
  });

  test("a change that moves no money writes the tallies it would count from", () => {
    expect(withMovements(goal()).movements).toEqual(tallies({}));
  });
});

describe("two versions of a goal", () => {
  test("a rename on one device and a deposit on the other keep both", () => {
    const renamed = withMovements({ ...goal(), name: "New car" });
    const deposited = moveGoal(goal(), 50, "laptop");
    const [one, other] = [
      mergeGoalVersions({ ...renamed, updatedAt: 12 }, { ...deposited, updatedAt: 11, deviceId: "laptop" }),
      mergeGoalVersions({ ...deposited, updatedAt: 11, deviceId: "laptop" }, { ...renamed, updatedAt: 12 }),
    ];
    expect(one).toMatchObject({ name: "New car", currentAmount: 150 });
    expect(other).toEqual(one);
  });

  test("the later version itself when the other adds nothing to it", () => {
    const earlier = moveGoal(goal(), 50, "laptop");
    const later = { ...moveGoal(earlier, 5, "laptop"), updatedAt: 20 };
    expect(mergeGoalVersions(earlier, later)).toBe(later);
    expect(mergeGoalVersions(later, earlier)).toBe(later);
  });

  test("a later version without tallies (an older device's) wins as plain last-writer-wins would", () => {
    const older = { ...moveGoal(goal(), 50, "laptop"), updatedAt: 11 };
    const fromOlderDevice = goal({ currentAmount: 400, updatedAt: 30, deviceId: "old" });
    expect(mergeGoalVersions(older, fromOlderDevice)).toBe(fromOlderDevice);
  });
});

describe("reading stored tallies", () => {
  test.each<[string, unknown]>([
    ["not an object", "lots"],
    ["a negative tally", { ...base, byDevice: { phone: { added: -1, removed: 0 } } }],
    ["a tally that is text", { ...base, byDevice: { phone: { added: "5", removed: 0 } } }],
    ["a device id with a slash", { ...base, byDevice: { "a/b": { added: 1, removed: 0 } } }],
    ["no base", { baseUpdatedAt: 1, baseDeviceId: "", byDevice: {} }],
    ["a base that is not a number", { ...base, base: null, byDevice: {} }],
    ["a reversal that is text", { ...base, byDevice: {}, reversals: { "tx-1": "-5" } }],
    ["reversals that are a list", { ...base, byDevice: {}, reversals: [-5] }],
  ])("%s is no set of tallies", (_name, value) => {
    expect(readMovements(value)).toBeUndefined();
  });

  test("a device named __proto__ is a plain entry, not the prototype", () => {
    const read = readMovements(
      JSON.parse('{"base":1,"baseUpdatedAt":0,"baseDeviceId":"","byDevice":{"__proto__":{"added":2,"removed":0}}}'),
    );
    expect(read && savedAmount(read)).toBe(3);
    expect(Object.getPrototypeOf(read?.byDevice)).toBe(Object.prototype);
  });
});
