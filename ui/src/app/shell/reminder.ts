import { readStored, writeStored } from "../../model/rules/storage";
import type { PlannedExpense } from "../../model/document";
import { plannedDueOn } from "../../model/queries/planned";
import { plannedReminderKey } from "../../store/profiles";

/**
 * The payments to remind the account of today, or none when it was already
 * reminded today or nothing is due. Remembers the day only when it reminds.
 */
export function takeDailyReminder(
  storage: Storage,
  accountId: string,
  planned: readonly PlannedExpense[] | undefined,
  todayKey: string,
): PlannedExpense[] | null {
  const key = plannedReminderKey(accountId);
  if (readStored(storage, key) === todayKey) return null;
  const due = plannedDueOn(planned, todayKey);
  if (due.length === 0) return null;
  // Without Web Storage the reminder may show again on the next start; that is all.
  writeStored(storage, key, todayKey);
  return due;
}
