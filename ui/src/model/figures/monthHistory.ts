// The history as months: each month's records in stored order with their sums, kept by following document
// versions. A change moves only the months its records belong to, so the whole-history figures (lifetime
// totals, the first date, trends) read a few hundred month sums, never the whole list of transactions.

import { changedWindow } from "../changes";
import type { Transaction } from "../document";
import { toAmount } from "../rules/numbers";
import { balanceEffect } from "./figures";

/** What the analytics figures need of a set of records. */
export interface RecordSums {
  count: number;
  /** Income without a goal. */
  income: number;
  incomeCount: number;
  /** Every expense, goal completions included. */
  expense: number;
  expenseCount: number;
  deposit: number;
  depositCount: number;
  /** Withdrawals, and the older form (goal income) when its description says it is a return. */
  withdrawal: number;
  /** The records in `withdrawal`. */
  withdrawalCount: number;
  /** Withdrawals in either form, whatever the description. */
  goalOutflowCount: number;
  balanceMovement: number;
  /** How balance plus goals moved: income in, expenses (goal completions too) out; goal transfers move nothing. */
  netWorthMovement: number;
}

export const NO_SUMS: RecordSums = Object.freeze({
  count: 0,
  income: 0,
  incomeCount: 0,
  expense: 0,
  expenseCount: 0,
  deposit: 0,
  depositCount: 0,
  withdrawal: 0,
  withdrawalCount: 0,
  goalOutflowCount: 0,
  balanceMovement: 0,
  netWorthMovement: 0,
});

/** The older form of a withdrawal: income linked to a goal. */
const isGoalIncome = (record: Transaction) => record.type === "income" && !!record.goalId;
const RETURN_MARK = "Возврат";

export function sumRecords(records: readonly Transaction[]): RecordSums {
  const sums = { ...NO_SUMS };
  for (const record of records) {
    const amount = toAmount(record.amount);
    sums.count += 1;
    sums.balanceMovement += balanceEffect(record);
    if (record.type === "income" && !record.goalId) {
      sums.income += amount;
      sums.incomeCount += 1;
      sums.netWorthMovement += amount;
    } else if (record.type === "expense") {
      sums.expense += amount;
      sums.expenseCount += 1;
      sums.netWorthMovement -= amount;
    } else if (record.type === "saving") {
      sums.deposit += amount;
      sums.depositCount += 1;
    }
    if (record.type === "saving_withdrawal" || isGoalIncome(record)) {
      sums.goalOutflowCount += 1;
      if (record.type === "saving_withdrawal" || (typeof record.description === "string" && record.description.includes(RETURN_MARK))) {
        sums.withdrawal += amount;
        sums.withdrawalCount += 1;
      }
    }
  }
  return sums;
}

function addSums(into: RecordSums, sums: RecordSums): void {
  for (const key of Object.keys(into) as (keyof RecordSums)[]) into[key] += sums[key];
}

export interface MonthBucket {
  /** The month's records in stored order. */
  records: readonly Transaction[];
  sums: RecordSums;
}

const EMPTY_MONTH: MonthBucket = Object.freeze({ records: Object.freeze([]) as readonly Transaction[], sums: NO_SUMS });
const MONTH_KEY = /^\d{4}-\d{2}$/;
const DATE_KEY = /^\d{4}-\d{2}-\d{2}$/;
/** Records without a date: they count in lifetime totals and in no month. */
const UNDATED = "";

/** The month a record belongs to: the first seven characters of its date, or none without a date. */
function bucketKeyOf(record: Transaction): string {
  return typeof record.date === "string" ? record.date.slice(0, 7) : UNDATED;
}

export interface MonthHistory {
  /** The month's records and sums; empty for a month without records. */
  month(monthKey: string): MonthBucket;
  /** Sums over every transaction, dated or not. */
  readonly lifetime: RecordSums;
  /** The months with records, ascending. */
  readonly monthKeys: readonly string[];
  /** The earliest well-formed date key of any record; null without one. */
  readonly firstDate: string | null;
}

/** Past this many changed records the months are cheaper to build afresh than to move. */
const MOVE_LIMIT = 256;

/**
 * A history that follows document versions. Operations keep unchanged records as the same objects, so a
 * new version's months are the previous ones with the records between the shared head and tail moved.
 */
export function createMonthHistory(): (transactions: readonly Transaction[]) => MonthHistory {
  let source: readonly Transaction[] | null = null;
  let buckets = new Map<string, MonthBucket>();
  let last: MonthHistory | null = null;

  return (transactions) => {
    if (last && transactions === source) return last;
    const window = source ? changedWindow(source, transactions) : null;
    if (!window || window.before.length + window.after.length > MOVE_LIMIT) buckets = buildBuckets(transactions);
    else buckets = movedBuckets(buckets, transactions, window);
    source = transactions;
    last = historyOf(buckets);
    return last;
  };
}

function buildBuckets(transactions: readonly Transaction[]): Map<string, MonthBucket> {
  const lists = new Map<string, Transaction[]>();
  for (const record of transactions) {
    const key = bucketKeyOf(record);
    let list = lists.get(key);
    if (!list) lists.set(key, (list = []));
    list.push(record);
  }
  const buckets = new Map<string, MonthBucket>();
  for (const [key, records] of lists) buckets.set(key, { records, sums: sumRecords(records) });
  return buckets;
}

function groupByMonth(records: readonly Transaction[]): Map<string, Transaction[]> {
  const groups = new Map<string, Transaction[]>();
  for (const record of records) {
    const key = bucketKeyOf(record);
    const group = groups.get(key);
    if (group) group.push(record);
    else groups.set(key, [record]);
  }
  return groups;
}

/**
 * The months of `transactions` from the previous version's. A month's records from the changed window stand
 * together in its list (everything between them in stored order changed too), so the new ones take their place;
 * a month that only gains records takes them after its last record in the shared head.
 */
function movedBuckets(
  previous: Map<string, MonthBucket>,
  transactions: readonly Transaction[],
  window: { prefix: number; before: readonly Transaction[]; after: readonly Transaction[] },
): Map<string, MonthBucket> {
  const gone = groupByMonth(window.before);
  const come = groupByMonth(window.after);
  const buckets = new Map(previous);
  for (const key of new Set([...gone.keys(), ...come.keys()])) {
    const list = previous.get(key)?.records ?? [];
    const leaving = gone.get(key) ?? [];
    const arriving = come.get(key) ?? [];
    const start = leaving.length > 0 ? list.indexOf(leaving[0]) : insertionPoint(list, transactions, window.prefix, key);
    const records = [...list.slice(0, start), ...arriving, ...list.slice(start + leaving.length)];
    if (records.length === 0) buckets.delete(key);
    else buckets.set(key, { records, sums: sumRecords(records) });
  }
  return buckets;
}

/** Where records arriving at `prefix` of the stored list go in a month that loses none: after its last one before. */
function insertionPoint(list: readonly Transaction[], transactions: readonly Transaction[], prefix: number, key: string): number {
  if (list.length === 0 || prefix === 0) return 0;
  for (let index = prefix - 1; index >= 0; index--) {
    if (bucketKeyOf(transactions[index]) === key) return list.lastIndexOf(transactions[index]) + 1;
  }
  return 0;
}

function historyOf(buckets: Map<string, MonthBucket>): MonthHistory {
  let lifetime: RecordSums | null = null;
  let monthKeys: string[] | null = null;
  let firstDate: string | null | undefined;
  const history: MonthHistory = {
    month: (monthKey) => (monthKey === UNDATED ? EMPTY_MONTH : (buckets.get(monthKey) ?? EMPTY_MONTH)),
    get lifetime() {
      if (!lifetime) {
        lifetime = { ...NO_SUMS };
        for (const bucket of buckets.values()) addSums(lifetime, bucket.sums);
      }
      return lifetime;
    },
    get monthKeys() {
      return (monthKeys ??= [...buckets.keys()].filter((key) => MONTH_KEY.test(key)).sort());
    },
    get firstDate() {
      if (firstDate === undefined) {
        firstDate = null;
        for (const key of history.monthKeys) {
          for (const record of buckets.get(key)!.records) {
            if (DATE_KEY.test(record.date) && (firstDate === null || record.date < firstDate)) firstDate = record.date;
          }
          if (firstDate !== null) break;
        }
      }
      return firstDate;
    },
  };
  return history;
}
