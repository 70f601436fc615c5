// @vitest-environment node
import { describe, expect, test } from "vitest";
import { hasPin } from "./pin";

describe("PIN", () => {
  test.each([
    ["1234", true],
    [" 1234 ", true],
    ["123", false],
    ["", false],
    [null, false],
    [undefined, false],
  ])("%j counts as a PIN: %s", (pinCode, expected) => {
    expect(hasPin({ settings: { initialBalance: 0, currency: "RUB", pinCode: pinCode as string | null | undefined } })).toBe(expected);
  });
});
