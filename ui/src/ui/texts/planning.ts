import { defineTexts } from "./define";

export const planningTexts = defineTexts(
  {
    "planning.reminderTitle": "Scheduled payments",
    "planning.goToPlanning": "To planning",
  },
  {
    "planning.reminderTitle": "Запланированные платежи",
    "planning.goToPlanning": "В планирование",
  },
);
