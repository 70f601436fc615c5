import { defineTexts } from "./define";

export const homeTexts = defineTexts(
  {
    "dashboard.balance": "Total Balance",
  },
  {
    "dashboard.balance": "Баланс",
  },
);
