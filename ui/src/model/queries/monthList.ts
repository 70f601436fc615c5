// The month list: the selected month's transactions, newest first, as the home page and the
// operations screen show them.

import { changedWindow } from "../changes";
import type { Transaction } from "../document";

const createdTimes = new WeakMap<Transaction, number>();

function createdTime(record: Transaction): number {
  let time = createdTimes.get(record);
  if (time === undefined) {
    const parsed = typeof record.createdAt === "string" ? Date.parse(record.createdAt) : Number.NaN;
    time = Number.isFinite(parsed) ? parsed : 0;
    createdTimes.set(record, time);
  }
  return time;
}

function compareDescending(a: string, b: string): number {
  return a < b ? 1 : a > b ? -1 : 0;
}

/** By date, then creation, then id, all descending. */
function compareMonthOrder(a: Transaction, b: Transaction): number {
  return compareDescending(a.date, b.date) || createdTime(b) - createdTime(a) || compareDescending(String(a.id), String(b.id));
}

const inMonth = (record: Transaction, monthKey: string) => typeof record.date === "string" && record.date.startsWith(monthKey);

/** Records of the month; records without a date are left out. */
function buildMonthList(transactions: readonly Transaction[], monthKey: string): Transaction[] {
  return transactions.filter((record) => inMonth(record, monthKey)).sort(compareMonthOrder);
}

/** The previous version's list moved by what changed between the two versions. */
function movedMonthList(
  list: readonly Transaction[],
  before: readonly Transaction[],
  after: readonly Transaction[],
  monthKey: string,
): Transaction[] {
  const gone = new Set(before);
  const kept = list.filter((record) => !gone.has(record));
  return kept.concat(after.filter((record) => inMonth(record, monthKey))).sort(compareMonthOrder);
}

/** Past this many changed records a list is cheaper to build afresh than to move. */
const MOVE_LIMIT = 64;

// Keyed by the transactions array: a new document version has a new array, and the home page
// and the operations screen ask for the same month of the same version.
const cache = new WeakMap<readonly Transaction[], Map<string, Transaction[]>>();
// The version asked for last, from which the next one's lists are moved rather than rebuilt.
let latest: readonly Transaction[] | null = null;

export function monthList(transactions: readonly Transaction[], monthKey: string): readonly Transaction[] {
  let months = cache.get(transactions);
  if (!months) {
    months = new Map();
    cache.set(transactions, months);
  }
  let list = months.get(monthKey);
  if (!list) {
    const previous = latest && latest !== transactions ? cache.get(latest)?.get(monthKey) : undefined;
    const window = previous && latest ? changedWindow(latest, transactions) : null;
    list =
      previous && window && window.before.length + window.after.length <= MOVE_LIMIT
        ? movedMonthList(previous, window.before, window.after, monthKey)
        : buildMonthList(transactions, monthKey);
    months.set(monthKey, list);
  }
  latest = transactions;
  return list;
}
