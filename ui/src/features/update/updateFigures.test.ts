import { describe, expect, test } from "vitest";
import type { UpdateInfo } from "../../store/types";
import { barWidthPercent, offeredSizeMb, progressFigures } from "./updateFigures";

const MB = 1048576;
const offer = (fileSize?: number): UpdateInfo => ({ hasUpdate: true, fileSize });

describe("progress figures", () => {
  test.each([
    { name: "the host's total", progress: 0.5, downloaded: 1.5 * MB, total: 3 * MB, offered: 9 * MB, expected: ["1.5", "3.0", 50] },
    {
      name: "the offered size when the host knows none",
      progress: 0,
      downloaded: 0.25 * MB,
      total: 0,
      offered: 2 * MB,
      expected: ["0.3", "2.0", 0],
    },
    {
      name: "15.0 when nobody knows the size",
      progress: 0,
      downloaded: 3 * MB,
      total: 0,
      offered: undefined,
      expected: ["3.0", "15.0", 0],
    },
    { name: "a rounded percent", progress: 0.666, downloaded: 2 * MB, total: 3 * MB, offered: undefined, expected: ["2.0", "3.0", 67] },
  ])("$name", ({ progress, downloaded, total, offered, expected }) => {
    const figures = progressFigures({ progress, downloadedBytes: downloaded, totalBytes: total, status: "downloading" }, offer(offered));
    expect([figures.downloaded, figures.total, figures.percent]).toEqual(expected);
  });

  test.each([
    [undefined, "2.2"],
    [0, "2.2"],
    [5 * MB + 80_000, "5.1"],
  ])("an offer of %s bytes shows %s MB", (size, shown) => {
    expect(offeredSizeMb(offer(size))).toBe(shown);
  });

  test.each([
    [-0.5, 0],
    [0.42, 42],
    [1.7, 100],
  ])("progress %s fills %s%% of the bar", (progress, width) => {
    expect(barWidthPercent(progress)).toBeCloseTo(width);
  });
});
