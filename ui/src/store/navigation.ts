// Where the user is: the page, the one detail screen and the one dialog open above it, and the month
// every figure is taken for. A new screen adds an id here, never a flag and two operations.

import { stepMonth, yearMonthOf } from "../model/rules/dates";
import type { StoreCore } from "./core";
import type { NavigationOperations, NavigationState } from "./types";

export function initialNavigation(now: Date): NavigationState {
  const { year, month } = yearMonthOf(now);
  return { page: "home", detail: null, dialog: null, selectedYear: year, selectedMonth: month };
}

export function navigationOperations(core: StoreCore, now: () => Date): NavigationOperations {
  const selectMonth = (delta: number) => {
    const { year, month } = stepMonth({ year: core.state.selectedYear, month: core.state.selectedMonth }, delta);
    core.set({ selectedYear: year, selectedMonth: month });
  };
  return {
    openPage: (page) => core.set({ page, detail: null }),
    openDetail: (detail) => core.set({ detail }),
    closeDetail: () => core.set({ detail: null }),
    openDialog: (dialog) => core.set({ dialog }),
    closeDialog: () => core.set({ dialog: null }),
    prevMonth: () => selectMonth(-1),
    nextMonth: () => selectMonth(1),
    setTodayMonth: () => {
      const { year, month } = yearMonthOf(now());
      core.set({ selectedYear: year, selectedMonth: month });
    },
    setSelectedYear: (selectedYear) => core.set({ selectedYear }),
    setSelectedMonth: (selectedMonth) => core.set({ selectedMonth }),
  };
}
