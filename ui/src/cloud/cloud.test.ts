import { describe, expect, test } from "vitest";
import { cloudErrorOf } from "./cloud";
import { CANCELED_MESSAGE, SIGN_IN_FAILED_MESSAGE, SIGN_IN_TIMEOUT_MESSAGE } from "./session";

describe("cloud errors", () => {
  test.each([
    [new Error(CANCELED_MESSAGE), "canceled", CANCELED_MESSAGE],
    [new Error(SIGN_IN_TIMEOUT_MESSAGE), "timeout", SIGN_IN_TIMEOUT_MESSAGE],
    [new Error(SIGN_IN_FAILED_MESSAGE), "failed", SIGN_IN_FAILED_MESSAGE],
    ["Refused to open address: file", "failed", "Refused to open address: file"],
    [{ unexpected: true }, "failed", ""],
  ])("%j is %s", (error, code, message) => {
    expect(cloudErrorOf(error)).toEqual({ code, message });
  });
});
