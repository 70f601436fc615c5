// The month list: the selected month's transactions, newest first, as the home page and the
// operations screen show them.

import type { Transaction } from "../document";

function createdTime(record: Transaction): number {
  const time = typeof record.createdAt === "string" ? Date.parse(record.createdAt) : Number.NaN;
  return Number.isFinite(time) ? time : 0;
}

function compareDescending(a: string, b: string): number {
  return a < b ? 1 : a > b ? -1 : 0;
}

/** Records of the month (records without a date are left out), by date, then creation, then id, all descending. */
function buildMonthList(transactions: readonly Transaction[], monthKey: string): Transaction[] {
  const month: { record: Transaction; created: number }[] = [];
  for (const record of transactions) {
    if (typeof record.date === "string" && record.date.startsWith(monthKey)) {
      month.push({ record, created: createdTime(record) });
    }
  }
  month.sort(
    (a, b) =>
      compareDescending(a.record.date, b.record.date) ||
      b.created - a.created ||
      compareDescending(String(a.record.id), String(b.record.id)),
  );
  return month.map((entry) => entry.record);
}

// Keyed by the transactions array: a new document version has a new array, and the home page
// and the operations screen ask for the same month of the same version.
const cache = new WeakMap<readonly Transaction[], Map<string, Transaction[]>>();

export function monthList(transactions: readonly Transaction[], monthKey: string): readonly Transaction[] {
  let months = cache.get(transactions);
  if (!months) {
    months = new Map();
    cache.set(transactions, months);
  }
  let list = months.get(monthKey);
  if (!list) {
    list = buildMonthList(transactions, monthKey);
    months.set(monthKey, list);
  }
  return list;
}
