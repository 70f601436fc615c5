// Where the user is: the page, the one detail screen and the one dialog open above it, and the month
// every figure is taken for. A new screen adds an id here, never a flag and two operations.

import type { ZembraDocument } from "../model/document";
import { stepMonth, yearMonthOf } from "../model/rules/dates";
import type { StoreCore } from "./core";
import type { NavigationOperations, NavigationState } from "./types";

export function initialNavigation(now: Date): NavigationState {
  const { year, month } = yearMonthOf(now);
  return { page: "home", detail: null, dialog: null, selectedYear: year, selectedMonth: month };
}

/** What screens beyond the first wait for: a long history's older transactions, read after the first screen. */
export interface LaterHistory {
  awaitedInfo(document: ZembraDocument): unknown;
  joined(document: ZembraDocument): Promise<void>;
}

export function navigationOperations(core: StoreCore, now: () => Date, history: LaterHistory): NavigationOperations {
  // Until they join, only the first screen's month is whole: another month, page or detail screen opens once
  // they have (a fraction of a second after the first screen), never with part of its figures.
  const withHistory = (go: () => void) => {
    if (history.awaitedInfo(core.state.data) === undefined) go();
    else void history.joined(core.state.data).then(go);
  };
  const selectMonth = (delta: number) =>
    withHistory(() => {
      const { year, month } = stepMonth({ year: core.state.selectedYear, month: core.state.selectedMonth }, delta);
      core.set({ selectedYear: year, selectedMonth: month });
    });
  return {
    openPage: (page) => withHistory(() => core.set({ page, detail: null })),
    openDetail: (detail) => withHistory(() => core.set({ detail })),
    closeDetail: () => core.set({ detail: null }),
    openDialog: (dialog) => core.set({ dialog }),
    closeDialog: () => core.set({ dialog: null }),
    prevMonth: () => selectMonth(-1),
    nextMonth: () => selectMonth(1),
    setTodayMonth: () =>
      withHistory(() => {
        const { year, month } = yearMonthOf(now());
        core.set({ selectedYear: year, selectedMonth: month });
      }),
    setSelectedYear: (selectedYear) => withHistory(() => core.set({ selectedYear })),
    setSelectedMonth: (selectedMonth) => withHistory(() => core.set({ selectedMonth })),
  };
}
