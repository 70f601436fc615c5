import { describe, expect, test } from "vitest";
import { dayAfterKey, daysInView, ribbonOffsetOfDay } from "./ribbonScroll";

describe("days in view of the date ribbon", () => {
  test.each<[string, number, number, number, number[]]>([
    // A 350 px strip holds seven 50 px columns around the chosen day, and one more each side within the margin.
    ["mid-month, centred on the 15th", ribbonOffsetOfDay(15), 350, 31, [11, 12, 13, 14, 15, 16, 17, 18, 19]],
    ["the 1st centred: nothing before it", ribbonOffsetOfDay(1), 350, 31, [1, 2, 3, 4, 5]],
    ["the 28th of February centred: nothing after it", ribbonOffsetOfDay(28), 350, 28, [24, 25, 26, 27, 28]],
    ["a strip not yet laid out shows nothing beyond its first column", 0, 0, 31, [1]],
  ])("%s", (_name, scrollLeft, width, days, expected) => {
    expect(daysInView(scrollLeft, width, days)).toEqual(expected);
  });
});

describe("keys on the date ribbon", () => {
  test.each<[string, number, number | null]>([
    ["ArrowLeft", 10, 9],
    ["ArrowRight", 10, 11],
    ["ArrowLeft", 1, 1],
    ["ArrowRight", 30, 30],
    ["Home", 10, 1],
    ["End", 10, 30],
    ["Enter", 10, null],
    ["ArrowUp", 10, null],
  ])("%s on day %i of 30 gives %s", (key, day, expected) => {
    expect(dayAfterKey(key, day, 30)).toBe(expected);
  });
});
