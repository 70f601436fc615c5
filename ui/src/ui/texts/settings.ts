import { defineTexts } from "./define";

export const settingsTexts = defineTexts(
  {
    "profiles.infoGotIt": "Got it",
    "settings.currencyChanged": "Currency changed",
    "auth.logout": "Sign out",
    "settings.theme.dark": "Dark",
    "settings.theme.deep-dark": "Deep Dark",
    "settings.theme.light": "Light",
    "settings.theme.morning": "Morning",
    "settings.theme.dark-pink": "Dark Pink",
    "settings.theme.dark-orange": "Dark Orange",
  },
  {
    "profiles.infoGotIt": "Понятно",
    "settings.currencyChanged": "Валюта изменена",
    "auth.logout": "Выйти из аккаунта",
    "settings.theme.dark": "Темная",
    "settings.theme.deep-dark": "Глубокая темная",
    "settings.theme.light": "Светлая",
    "settings.theme.morning": "Утренняя",
    "settings.theme.dark-pink": "Розовая темная",
    "settings.theme.dark-orange": "Оранжевая темная",
  },
);
