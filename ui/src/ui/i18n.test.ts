import { describe, expect, it, test } from "vitest";
import { DICTIONARY, toLanguage, translate, type TextKey } from "./i18n";

describe("dictionary", () => {
  const englishKeys = Object.keys(DICTIONARY.en);

  it("holds the same keys in both languages", () => {
    expect(Object.keys(DICTIONARY.ru).sort()).toEqual([...englishKeys].sort());
  });

  it("has no empty text", () => {
    for (const language of ["en", "ru"] as const) {
      const empty = Object.entries(DICTIONARY[language]).filter(([, text]) => text.trim() === "");
      expect(empty, language).toEqual([]);
    }
  });

  it("holds every family of keys with its size", () => {
    const sizes: Record<string, number> = {};
    for (const key of englishKeys) {
      const family = key.split(".")[0];
      sizes[family] = (sizes[family] ?? 0) + 1;
    }
    expect(sizes).toEqual({
      common: 8,
      notify: 10,
      monthPicker: 2,
      months: 12,
      weekdays: 7,
      tx: 26,
      rows: 4,
      dashboard: 1,
      home: 16,
      operations: 21,
      detail: 6,
      stats: 62,
      savingsStats: 20,
      categories: 31,
      savings: 44,
      calendar: 11,
      activity: 11,
      planning: 29,
      auth: 1,
      profiles: 1,
      undo: 8,
      shortcuts: 11,
      settings: 99,
      pin: 19,
      shell: 7,
      signin: 9,
      currency: 13,
      update: 17,
      document: 18,
      failure: 5,
      import: 62,
      rules: 28,
    });
  });

  test.each(["en", "ru"] as const)("keeps the placeholders of both languages alike (%s)", (language) => {
    for (const key of englishKeys) {
      const placeholders = (text: string) => (text.match(/\{\w+\}/g) ?? []).sort();
      const keyed = key as keyof typeof DICTIONARY.en;
      expect(placeholders(DICTIONARY[language][keyed]), key).toEqual(placeholders(DICTIONARY.en[keyed]));
    }
  });

  it("quotes names in guillemets in Russian and straight quotes in English", () => {
    expect(DICTIONARY.en["savings.completeSuccess"]).toBe('Goal "{name}" successfully completed!');
    expect(DICTIONARY.ru["savings.completeSuccess"]).toBe("Цель «{name}» успешно выполнена!");
  });
});

describe("translate", () => {
  test.each([
    ["ru", "months.3", undefined, "Март"],
    ["en", "weekdays.mon", undefined, "Mon"],
    ["ru", "savings.deleteConfirm", { name: "Отпуск" }, "Вы уверены, что хотите удалить цель «Отпуск»?"],
    ["en", "categories.deleteConfirm", { name: "Food" }, 'Are you sure you want to delete category "Food"?'],
    ["en", "savings.exceedsSavings", { amount: "1 500,00 $" }, "Amount exceeds current savings (1 500,00 $)"],
    ["ru", "savings.depositTitleWithGoal", {}, "Пополнение цели «{name}»"],
    ["en", "savings.deleteConfirm", { other: "x" }, 'Are you sure you want to delete goal "{name}"?'],
    ["en", "savings.deleteConfirm", { name: "$& $1" }, 'Are you sure you want to delete goal "$& $1"?'],
    ["ru", "no.such.key", undefined, "no.such.key"],
  ] as const)("%s %s %j gives %j", (language, key, params, expected) => {
    expect(translate(language, key as TextKey, params)).toBe(expected);
  });

  it("falls back to English for a language without the key", () => {
    expect(translate("de" as "en", "common.save")).toBe("Save");
  });

  it("replaces a placeholder that occurs twice both times", () => {
    const key = "{a} and {a}" as TextKey;
    expect(translate("en", key, { a: "x" })).toBe("x and x");
  });

  it("refuses a misspelt key at type-checking", () => {
    // @ts-expect-error: "common.sav" is not a key of the table.
    expect(translate("en", "common.sav")).toBe("common.sav");
  });
});

test.each([
  ["ru", "ru"],
  ["en", "en"],
  ["de", "en"],
  [null, "en"],
])("toLanguage(%j) is %s", (value, expected) => {
  expect(toLanguage(value)).toBe(expected);
});
