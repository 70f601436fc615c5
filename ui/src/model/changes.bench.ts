// @vitest-environment node
// Every commit computes what changed, so the cost must follow the change, not the size of the history.
// Run: npx vitest bench --run src/model/changes.bench.ts
// The baseline maps every record by id, as a diff without record identity would have to.

import { bench, describe } from "vitest";
import { DAY_MS, START_MS, benchDocument, isoDay } from "../../tests/support/benchDocument";
import { changesBetween, listChangesBetween } from "./changes";
import type { Transaction, ZembraDocument } from "./document";

const document = benchDocument();
const options = { time: 1000, warmupIterations: 5 };

function transactionAt(counter: number): Transaction {
  const nowMs = START_MS + 2200 * DAY_MS + counter;
  return { id: `tx-${nowMs}-abcde`, type: "expense", amount: 150, date: isoDay(nowMs) };
}

const added: ZembraDocument = { ...document, transactions: [transactionAt(1), ...document.transactions] };
const middle = Math.floor(document.transactions.length / 2);
const edited: ZembraDocument = {
  ...document,
  transactions: document.transactions.map((record, index) => (index === middle ? { ...record, amount: 1 } : record)),
};

function mapEveryRecord(before: readonly Transaction[], after: readonly Transaction[]): number {
  const old = new Map(before.map((record) => [record.id, record]));
  return after.filter((record) => old.get(record.id) !== record).length;
}

describe(`changes of ${document.transactions.length} transactions`, () => {
  bench(
    "changesBetween, one added at the front",
    () => {
      changesBetween(document, added);
    },
    options,
  );
  bench(
    "changesBetween, one edited in the middle",
    () => {
      changesBetween(document, edited);
    },
    options,
  );
  bench(
    "listChangesBetween, one edited in the middle",
    () => {
      listChangesBetween(document.transactions, edited.transactions);
    },
    options,
  );
  bench(
    "baseline: map every record by id",
    () => {
      mapEveryRecord(document.transactions, edited.transactions);
    },
    options,
  );
});
