// @vitest-environment node
// A change sends only its own records' texts; the whole text is made only for whole saves (in a Worker).
// Run: npx vitest bench --run src/model/document.bench.ts
// ZEMBRA_BENCH_DOCUMENT=path/to/zembra_data.json measures a document from disk instead of the built-in
// one (10 000 transactions and 15 000 journal entries, about 9 MB of text).

import { bench, describe } from "vitest";
import { DAY_MS, START_MS, benchDocument, isoDay } from "../../tests/support/benchDocument";
import { changeBatch } from "./changeBatch";
import { changesBetween } from "./changes";
import { serializeDocument, type Activity, type Transaction, type ZembraDocument } from "./document";

/** What a save after adding one transaction sees: new head records, every other record unchanged. */
function withOneMoreTransaction(document: ZembraDocument, counter: number): ZembraDocument {
  const nowMs = START_MS + 2200 * DAY_MS + counter;
  const transaction: Transaction = {
    id: `tx-${nowMs}-abcde`,
    type: "expense",
    amount: 150,
    date: isoDay(nowMs),
    description: "",
    createdAt: new Date(nowMs).toISOString(),
  };
  const activity: Activity = {
    id: `act-${nowMs}-abcde`,
    action: "transaction_create",
    title: "Расход",
    description: "Расход",
    entityType: "transaction",
    entityId: transaction.id,
    amount: -150,
    timestamp: transaction.createdAt!,
    date: transaction.date,
    time: "12:00",
  };
  return { ...document, transactions: [transaction, ...document.transactions], activities: [activity, ...document.activities] };
}

const document = benchDocument();
const megabytes = (new TextEncoder().encode(serializeDocument(document)).length / 1e6).toFixed(1);
const options = { time: 1000, iterations: 8, warmupIterations: 2 };
let counter = 0;

describe(`save after adding one transaction (${megabytes} MB)`, () => {
  bench(
    "JSON.stringify",
    () => {
      JSON.stringify(withOneMoreTransaction(document, counter++), null, 2);
    },
    options,
  );
  bench(
    "changesBetween + changeBatch (what a change sends)",
    () => {
      const after = withOneMoreTransaction(document, counter++);
      changeBatch(document, after, changesBetween(document, after));
    },
    options,
  );
});
