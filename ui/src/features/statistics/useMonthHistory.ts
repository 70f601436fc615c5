// The history as months, moved by each change of the document while the page is loaded. It lives with the
// page, not the store, so the first screen neither loads nor keeps it.

import { useApp } from "../../binding/AppContext";
import { createMonthHistory, type MonthHistory } from "../../model/figures/monthHistory";

const followHistory = createMonthHistory();

export function useMonthHistory(): MonthHistory {
  return useApp((state) => followHistory(state.data.transactions));
}
