import { useCallback, useEffect, useState } from "react";
import { useApp } from "../AppContext";
import { dateKey } from "../../ui/format";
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
  const { currentUser, dataDir, isLocked, loadingStage, data } = useApp();
  const [checkedAccount, setCheckedAccount] = useState<string | null>(null);
  const [reminder, setReminder] = useState<ReminderState>({ open: false, items: [] });
  const accountId = currentUser?.id ?? null;
  const documentReady = dataDir !== null && loadingStage === "idle";

  useEffect(() => {
    if (!accountId || isLocked) {
      setCheckedAccount(null);
      return;
    }
    if (!documentReady || checkedAccount === accountId) return;
    setCheckedAccount(accountId);
    const items = takeDailyReminder(window.localStorage, accountId, data.plannedExpenses, dateKey());
    if (items) setReminder({ open: true, items });
  }, [accountId, isLocked, documentReady, checkedAccount, data.plannedExpenses]);

  const close = useCallback(() => setReminder((current) => ({ ...current, open: false })), []);
  return { ...reminder, close };
}
