import { useMemo } from "react";
import type { DatePickerTexts } from "./DatePicker";
import type { TextKey } from "./i18n";
import { useT } from "./LanguageContext";

const MONTH_KEYS = Array.from({ length: 12 }, (_, index) => `months.${index + 1}` as TextKey);
const WEEKDAY_KEYS: TextKey[] = [
  "weekdays.mon",
  "weekdays.tue",
  "weekdays.wed",
  "weekdays.thu",
  "weekdays.fri",
  "weekdays.sat",
  "weekdays.sun",
];

/** The date ribbon's month and weekday names in the interface language. */
export function useDatePickerTexts(): DatePickerTexts {
  const t = useT();
  return useMemo(
    () => ({
      monthNames: MONTH_KEYS.map((key) => t(key)),
      weekdayNames: WEEKDAY_KEYS.map((key) => t(key)),
      previousMonth: t("tx.previousMonth"),
      nextMonth: t("tx.nextMonth"),
    }),
    [t],
  );
}
