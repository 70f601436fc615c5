// @vitest-environment node
import { expect, test } from "vitest";
import { placeContextMenu } from "./contextMenuPlacement";
import { ribbonOffsetOfDay, ribbonScrollAt } from "./ribbonScroll";

const WINDOW = { width: 800, height: 600 };
const MENU = { width: 150, height: 72 };

test.each([
  ["above the pointer, centred", { x: 400, y: 300 }, { left: 325, top: 224, origin: "bottom center" }],
  ["near the top: downwards", { x: 400, y: 40 }, { left: 325, top: 44, origin: "top center" }],
  ["near the left edge: 8 px in", { x: 10, y: 300 }, { left: 8, top: 224, origin: "bottom center" }],
  ["near the bottom right corner: inside with 8 px to spare", { x: 795, y: 598 }, { left: 642, top: 522, origin: "bottom center" }],
])("a menu opened %s", (_name, pointer, expected) => {
  expect(placeContextMenu(pointer, MENU, WINDOW)).toEqual(expected);
});

test("a menu taller than the room above and below stays 8 px from the bottom, or at the top", () => {
  expect(placeContextMenu({ x: 400, y: 60 }, { width: 150, height: 560 }, WINDOW)).toEqual({ left: 325, top: 32, origin: "top center" });
  expect(placeContextMenu({ x: 400, y: 60 }, { width: 150, height: 700 }, WINDOW).top).toBe(8);
});

test("the ribbon scrolls 50 px per day and eases out over 320 ms", () => {
  expect(ribbonOffsetOfDay(1)).toBe(0);
  expect(ribbonOffsetOfDay(31)).toBe(1500);
  expect(ribbonScrollAt(0, 1000, 0)).toBe(0);
  expect(ribbonScrollAt(0, 1000, 160)).toBe(875);
  expect(ribbonScrollAt(0, 1000, 400)).toBe(1000);
});
