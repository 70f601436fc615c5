import { spawnSync } from "node:child_process";
import { mkdtempSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { describe, expect, test } from "vitest";
import { collectIconNames, iconNamesIn } from "./iconNames.ts";
import { ICON_FONT_SOURCE, pythonForFontTools, SUBSET_SCRIPT } from "./iconFont.ts";

describe("iconNamesIn", () => {
  test.each([
    { name: "quoted element name", source: `<Icon name="close" size={16} />`, expected: ["close"] },
    {
      name: "element name over lines",
      source: `<Icon\n  size={18}\n  name={category?.icon || "shopping_bag"}\n/>`,
      expected: ["shopping_bag"],
    },
    { name: "both branches of a choice", source: `<Icon name={ok ? "check_circle" : "error"} />`, expected: ["check_circle", "error"] },
    { name: "element name from a variable", source: `<Icon name={icon} color="var(--accent)" />`, expected: [] },
    { name: "property beside labels", source: `{ id: "home", icon: "home", labelEn: "home page" }`, expected: ["home"] },
    {
      name: "property with fallbacks",
      source: `icon: category?.icon || (income ? "payments" : "shopping_bag"),\n  iconColor: "var(--x)",`,
      expected: ["payments", "shopping_bag"],
    },
    {
      name: "call with a default",
      source: `icon: firstPresent<string>(record.icon, old?.icon, "shopping_basket"),\n title: "t_x"`,
      expected: ["shopping_basket"],
    },
    {
      name: "attribute and parameter default",
      source: `<FrameScreen icon="login" />\nfunction F({ icon = "warning", iconColor = "red" }) {}`,
      expected: ["login", "warning"],
    },
    {
      name: "constant and list of icons",
      source: `const GOAL_ICON = "savings";\nexport const CATEGORY_ICONS = [\n  "restaurant",\n  "directions_car",\n];`,
      expected: ["directions_car", "restaurant", "savings"],
    },
    {
      name: "types, colours and comparisons are not names",
      source: `icon?: string;\niconColor: "red_x",\nif (icon === "same") {}\nconst f = (icon) => "arrow_x";`,
      expected: [],
    },
  ])("$name", ({ source, expected }) => {
    expect([...iconNamesIn(source)].sort()).toEqual(expected);
  });

  test("finds the page's own icons, including data such as currency icons", () => {
    const names = collectIconNames(path.join(__dirname, "../src"));
    expect(names).toEqual(expect.arrayContaining(["add", "close", "currency_ruble", "home", "savings", "task_alt"]));
  });
});

// Decoding the full font takes seconds, many more while builds share the machine.
describe("subset_icon_font.py", { timeout: 120_000 }, () => {
  const python = pythonForFontTools();
  const run = (target: string, names: string[]) =>
    spawnSync(python, [SUBSET_SCRIPT, ICON_FONT_SOURCE, target, ...names], { encoding: "utf8" });

  test("keeps the named glyphs in a far smaller font", () => {
    const target = path.join(mkdtempSync(path.join(tmpdir(), "icons-")), "subset.woff2");
    const result = run(target, ["home", "close", "savings"]);
    expect(result.stderr).toBe("");
    expect(result.status).toBe(0);
    expect(statSync(target).size).toBeLessThan(statSync(ICON_FONT_SOURCE).size / 50);
  });

  test("fails naming every glyph the font does not draw", () => {
    const target = path.join(mkdtempSync(path.join(tmpdir(), "icons-")), "subset.woff2");
    const result = run(target, ["home", "no_such_glyph", "another_missing"]);
    expect(result.status).toBe(1);
    expect(result.stderr).toContain("missing from");
    expect(result.stderr).toContain("another_missing, no_such_glyph");
  });
});
