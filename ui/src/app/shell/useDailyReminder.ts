import { useCallback, useEffect, useState } from "react";
import { useApp } from "../../binding/AppContext";
import { dateKey } from "../../model/rules/dates";
import type { PlannedExpense } from "../../model/document";
import { takeDailyReminder } from "./reminder";

interface ReminderState {
  open: boolean;
  items: PlannedExpense[];
}

/**
 * Opens the planned-payment reminder once per account and day, after the
 * account's document is loaded and the app is unlocked. The check runs again
 * after every unlock and change of account.
 */
export function useDailyReminder() {
  const accountId = useApp((state) => state.currentUser?.id ?? null);
  const documentReady = useApp((state) => state.dataDir !== null && state.loadingStage === "idle");
  const isLocked = useApp((state) => state.isLocked);
  const plannedExpenses = useApp((state) => state.data.plannedExpenses);
  const [checkedAccount, setCheckedAccount] = useState<string | null>(null);
  const [reminder, setReminder] = useState<ReminderState>({ open: false, items: [] });

  useEffect(() => {
    if (!accountId || isLocked) {
      setCheckedAccount(null);
      return;
    }
    if (!documentReady || checkedAccount === accountId) return;
    setCheckedAccount(accountId);
    const items = takeDailyReminder(window.localStorage, accountId, plannedExpenses, dateKey());
    if (items) setReminder({ open: true, items });
  }, [accountId, isLocked, documentReady, checkedAccount, plannedExpenses]);

  const close = useCallback(() => setReminder((current) => ({ ...current, open: false })), []);
  return { ...reminder, close };
}
