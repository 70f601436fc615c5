import { defineTexts } from "./define";

export const updateTexts = defineTexts(
  {
    "update.latest": "You are on the latest version",
    "update.checkFailed": "Update check failed",
    "update.serverUnavailable": "Update server unavailable",
  },
  {
    "update.latest": "У вас установлена последняя версия",
    "update.checkFailed": "Ошибка проверки обновлений",
    "update.serverUnavailable": "Сервер обновлений недоступен",
  },
);
