import type { PlannedExpense } from "../document";

/** Planned payments due on the given date key, in their stored order. */
export function plannedDueOn(planned: readonly PlannedExpense[] | undefined, dateKey: string): PlannedExpense[] {
  return (planned ?? []).filter((payment) => payment.date === dateKey);
}
