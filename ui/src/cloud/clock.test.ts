import { describe, expect, test } from "vitest";
import { memoryStorage } from "../../tests/support/memoryStorage";
import { compareStamps, stampOf } from "../model/rules/stamps";
import { HybridClock, deviceIdIn } from "./clock";

describe("the hybrid clock", () => {
  test.each<[string, number[], Array<number | "observe 5000">, number[]]>([
    ["follows the wall clock while it moves on", [100, 200, 300], [0, 0, 0], [100, 200, 300]],
    ["never repeats or goes back when the wall clock stands or goes back", [100, 100, 50], [0, 0, 0], [100, 101, 102]],
    ["orders after a time seen from elsewhere", [100, 100, 6000], ["observe 5000", 0, 0], [5001, 5002, 6000]],
  ])("%s", (_name, wall, steps, expected) => {
    let tick = 0;
    const clock = new HybridClock(memoryStorage(), () => wall[tick]);
    const stamps = steps.map((step) => {
      if (step === "observe 5000") clock.observe(5000);
      const stamp = clock.next();
      tick += 1;
      return stamp;
    });
    expect(stamps).toEqual(expected);
  });

  test("a wall clock ahead of the service's stamps on the service's time once an answer told it", () => {
    const clock = new HybridClock(memoryStorage(), () => 600_000 + 1000);
    clock.observeServerTime(1000);
    expect(clock.next()).toBe(1001);
  });

  test("a restart with the wall clock set back still stamps after the last stamp", () => {
    const storage = memoryStorage();
    const before = new HybridClock(storage, () => 10_000).next();
    expect(new HybridClock(storage, () => 1).next()).toBe(before + 1);
  });
});

describe("stamps", () => {
  test.each<[string, object | undefined, object | undefined, number]>([
    ["the later time wins", { updatedAt: 2, deviceId: "a" }, { updatedAt: 1, deviceId: "z" }, 1],
    ["at one time the greater device id wins, byte-wise", { updatedAt: 1, deviceId: "B" }, { updatedAt: 1, deviceId: "a" }, -1],
    ["a missing device id counts as the empty one", { updatedAt: 1 }, { updatedAt: 1, deviceId: "a" }, -1],
    ["a record never stamped orders first", undefined, { updatedAt: 0, deviceId: "a" }, -1],
    ["equal stamps are equal", { updatedAt: 7, deviceId: "a" }, { updatedAt: 7, deviceId: "a" }, 0],
  ])("%s", (_name, a, b, sign) => {
    expect(Math.sign(compareStamps(stampOf(a), stampOf(b)))).toBe(sign);
    expect(Math.sign(compareStamps(stampOf(b), stampOf(a)))).toBe(-sign || 0);
  });

  test("the device id is made once, from the allowed characters, and kept", () => {
    const storage = memoryStorage();
    const id = deviceIdIn(storage);
    expect(id).toMatch(/^[A-Za-z0-9_-]{16}$/);
    expect(deviceIdIn(storage)).toBe(id);
    expect(deviceIdIn(memoryStorage())).not.toBe(id);
  });
});
