import { defineTexts } from "./define";

export const shellTexts = defineTexts(
  {
    "shell.minimize": "Minimize",
    "shell.page.home": "Home",
    "shell.page.analytics": "Analytics",
    "shell.page.settings": "Settings",
    "shell.addTransaction": "Add transaction",
    "shell.previousYear": "Previous year",
    "shell.nextYear": "Next year",
  },
  {
    "shell.minimize": "Свернуть",
    "shell.page.home": "Главная",
    "shell.page.analytics": "Аналитика",
    "shell.page.settings": "Настройки",
    "shell.addTransaction": "Добавить операцию",
    "shell.previousYear": "Предыдущий год",
    "shell.nextYear": "Следующий год",
  },
);
