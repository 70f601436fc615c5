import { defineTexts } from "./define";

export const operationsTexts = defineTexts(
  {
    "activity.infoTitle": "About Activity Log",
    "activity.infoIntro": "The Activity Log maintains a chronological audit trail of all events: creation, edits, and deletions in your profile.",
    "activity.infoFeature1Title": "Full Event Audit",
    "activity.infoFeature1Desc": "Precise timestamp recording for every financial, planning, and system modification in the profile.",
    "activity.infoFeature2Title": "Entity Filters",
    "activity.infoFeature2Desc": "Filter log events by operations, categories, savings goals, or system adjustments.",
    "activity.infoFeature3Title": "Instant Search",
    "activity.infoFeature3Desc": "Search across action names, amounts, entity types, descriptions, and timestamps.",
    "activity.infoFeature4Title": "Data Integrity & Control",
    "activity.infoFeature4Desc": "Complete visibility over changes and auditing of adjustments to protect financial integrity.",
    "activity.infoGotIt": "Got it",
  },
  {
    "activity.infoTitle": "О журнале действий",
    "activity.infoIntro": "Журнал действий ведет детальную хронологию всех событий: создание, изменение и удаление данных в профиле.",
    "activity.infoFeature1Title": "История всех событий",
    "activity.infoFeature1Desc": "Фиксация точного времени, даты и сути каждого финансового и системного действия в профиле.",
    "activity.infoFeature2Title": "Категориальные фильтры",
    "activity.infoFeature2Desc": "Фильтрация событий по операциям, категориям, целям накоплений и системным настройкам.",
    "activity.infoFeature3Title": "Полнотекстовый поиск",
    "activity.infoFeature3Desc": "Мгновенный поиск по названиям, суммам, типам операций, описаниям и времени совершения.",
    "activity.infoFeature4Title": "Прозрачность и контроль",
    "activity.infoFeature4Desc": "Полный контроль над историей изменений и аудит любых правок для защиты ваших финансов.",
    "activity.infoGotIt": "Понятно",
  },
);
