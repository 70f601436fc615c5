import { describe, expect, test } from "vitest";
import { fontPreloadAddresses } from "./fontPreloads.ts";

// What the font packages put into a build, by their file names.
const BUILT = [
  "assets/index-B9XEYW-c.js",
  "assets/index-CJyNArCZ.css",
  ...["cyrillic-ext", "cyrillic", "greek-ext", "greek", "latin-ext", "latin", "vietnamese"].map(
    (subset, index) => `assets/inter-${subset}-wght-normal-Ab_${index}-xY.woff2`,
  ),
  ...["cyrillic", "greek", "latin-ext", "latin", "vietnamese"].map(
    (subset, index) => `assets/jetbrains-mono-${subset}-wght-normal-Cd-${index}_zW.woff2`,
  ),
];

describe("fontPreloadAddresses", () => {
  test("names the icon font and the Latin and Cyrillic subsets of both text fonts, no other script", () => {
    expect(fontPreloadAddresses(BUILT)).toEqual([
      "/fonts/MaterialSymbolsOutlined.woff2",
      "/assets/inter-latin-wght-normal-Ab_5-xY.woff2",
      "/assets/inter-latin-ext-wght-normal-Ab_4-xY.woff2",
      "/assets/inter-cyrillic-wght-normal-Ab_1-xY.woff2",
      "/assets/jetbrains-mono-latin-wght-normal-Cd-3_zW.woff2",
      "/assets/jetbrains-mono-latin-ext-wght-normal-Cd-2_zW.woff2",
      "/assets/jetbrains-mono-cyrillic-wght-normal-Cd-0_zW.woff2",
    ]);
  });

  test("fails the build when a subset to preload is not there", () => {
    const renamed = BUILT.map((file) => file.replace("jetbrains-mono-cyrillic-wght", "jetbrains-mono-cyrillic-wdth"));
    expect(() => fontPreloadAddresses(renamed)).toThrow("jetbrains-mono-cyrillic");
  });
});
