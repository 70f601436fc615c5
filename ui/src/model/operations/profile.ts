import type { Settings, ZembraDocument } from "../document";
import { CORAL, withJournal, type Moment } from "./journal";
import { normalizePin } from "../rules/pin";

// ---- Profile ------------------------------------------------------------------------------------------

/** Empties the profile but keeps its settings (currency, marks, PIN) with the balance reset to 0. */
export function clearProfileData(document: ZembraDocument, moment: Moment): ZembraDocument {
  const settings: Settings = {
    ...document.settings,
    initialBalance: 0,
    createdAt: document.settings.createdAt ?? moment.timestamp,
  };
  const emptied: ZembraDocument = {
    settings,
    transactions: [],
    categories: [],
    goals: [],
    plannedExpenses: [],
    activities: [],
  };
  return withJournal(emptied, {}, moment, {
    action: "profile_clear",
    title: "Очистка данных",
    description: "Все операции, категории и цели были сброшены",
    entityType: "profile",
    icon: "delete_sweep",
    iconColor: CORAL,
  });
}

// ---- Settings without a journal entry -----------------------------------------------------------------

export function setAccountCurrency(document: ZembraDocument, code: string): ZembraDocument {
  return { ...document, settings: { ...document.settings, currency: code, isCurrencyConfigured: true } };
}

/** Four characters after trimming set the PIN; anything else removes it. */
export function setPinCode(document: ZembraDocument, pin: string | null): ZembraDocument {
  return { ...document, settings: { ...document.settings, pinCode: normalizePin(pin) } };
}
