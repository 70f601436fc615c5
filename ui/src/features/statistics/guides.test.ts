// @vitest-environment node
import { describe, expect, test } from "vitest";
import { GUIDE_IDS, guideContent } from "./guides";

const RUSSIAN_TITLES = [
  "Справка: Расходы по категориям",
  "Справка: Баланс и капитал",
  "Справка: Показатели за месяц",
  "Справка: Средние значения и активность",
  "Справка: Общие накопления",
  "Справка: Статус финансовых целей",
  "Справка: Движение средств в целях",
  "Справка: Детализация по целям",
  "Справка: История накоплений за всё время",
  "Справка: История за всё время",
  "Справка: Динамика",
];

describe("guides", () => {
  test.each(GUIDE_IDS.map((id, index) => ({ id, russianTitle: RUSSIAN_TITLES[index] })))(
    "$id has every text in both languages",
    ({ id, russianTitle }) => {
      const english = guideContent(id, "en");
      const russian = guideContent(id, "ru");
      expect(russian.title).toBe(russianTitle);
      expect(english.metrics.map((metric) => [metric.icon, metric.color])).toEqual(
        russian.metrics.map((metric) => [metric.icon, metric.color]),
      );
      for (const texts of [english, russian, ...english.metrics, ...russian.metrics]) {
        expect(texts.title.trim()).not.toBe("");
        expect(texts.description.trim()).not.toBe("");
      }
      // No text left untranslated.
      expect(russian.description).not.toBe(english.description);
      russian.metrics.forEach((metric, index) => expect(metric.title).not.toBe(english.metrics[index].title));
    },
  );

  test("an unknown id shows the categories guide", () => {
    expect(guideContent("nonsense", "en")).toEqual(guideContent("categories", "en"));
    expect(guideContent("nonsense", "ru").title).toBe(RUSSIAN_TITLES[0]);
  });
});
