// @vitest-environment node
// Saving writes the whole document after every change, so serialising a large one must stay cheap.
// Run: npx vitest bench --run src/finance/document.bench.ts
// ZEMBRA_BENCH_DOCUMENT=path/to/zembra_data.json measures a document from disk instead of the built-in
// one (10 000 transactions and 15 000 journal entries, about 9 MB of text).

import { readFileSync } from "node:fs";
import { bench, describe } from "vitest";
import { makeStartingDocument, serializeDocument, type Activity, type Transaction, type ZembraDocument } from "./document";

const TRANSACTION_COUNT = 10_000;
const ACTIVITY_COUNT = 15_000;
const DAY_MS = 86_400_000;
const START_MS = Date.UTC(2021, 0, 1);

function isoDay(ms: number): string {
  return new Date(ms).toISOString().slice(0, 10);
}

function builtInDocument(): ZembraDocument {
  const document = makeStartingDocument("RUB", 0, new Date(START_MS));
  document.categories = Array.from({ length: 30 }, (_, index) => ({
    id: `cat-${START_MS + index}-k9p34`,
    name: `Категория ${index + 1}`,
    type: index < 25 ? "expense" : "income",
    icon: "shopping_basket",
    color: "#A8C7FA",
    monthlyLimit: index % 4 === 0 ? 20_000 : null,
    updatedAt: START_MS,
  }));
  document.transactions = Array.from({ length: TRANSACTION_COUNT }, (_, index): Transaction => {
    const ms = START_MS + Math.floor((index * 2150 * DAY_MS) / TRANSACTION_COUNT);
    return {
      id: `tx-${ms}-ep8c7`,
      type: index % 6 === 0 ? "income" : "expense",
      amount: ((index * 7919) % 500_000) / 100,
      categoryId: document.categories[index % 30].id,
      date: isoDay(ms),
      description: index % 9 === 0 ? "Продукты на неделю" : "",
      createdAt: new Date(ms).toISOString(),
    };
  }).reverse();
  document.activities = Array.from({ length: ACTIVITY_COUNT }, (_, index): Activity => {
    const ms = START_MS + Math.floor((index * 2150 * DAY_MS) / ACTIVITY_COUNT);
    return {
      id: `act-${ms}-mcoz9`,
      action: "transaction_create",
      title: "Расход",
      description: "Расход",
      entityType: "transaction",
      entityId: `tx-${ms}-ep8c7`,
      amount: -(((index * 104_729) % 500_000) / 100),
      icon: "shopping_bag",
      iconColor: "var(--accent-coral)",
      timestamp: new Date(ms).toISOString(),
      date: isoDay(ms),
      time: "12:00",
    };
  }).reverse();
  return document;
}

function benchDocument(): ZembraDocument {
  const file = process.env.ZEMBRA_BENCH_DOCUMENT;
  return file ? (JSON.parse(readFileSync(file, "utf8")) as ZembraDocument) : builtInDocument();
}

/** What a save after adding one transaction sees: new head records, every other record unchanged. */
function withOneMoreTransaction(document: ZembraDocument, counter: number): ZembraDocument {
  const nowMs = START_MS + 2200 * DAY_MS + counter;
  const transaction: Transaction = {
    id: `tx-${nowMs}-abcde`, type: "expense", amount: 150, date: isoDay(nowMs), description: "", createdAt: new Date(nowMs).toISOString(),
  };
  const activity: Activity = {
    id: `act-${nowMs}-abcde`, action: "transaction_create", title: "Расход", description: "Расход", entityType: "transaction",
    entityId: transaction.id, amount: -150, timestamp: transaction.createdAt!, date: transaction.date, time: "12:00",
  };
  return { ...document, transactions: [transaction, ...document.transactions], activities: [activity, ...document.activities] };
}

const document = benchDocument();
if (serializeDocument(document) !== JSON.stringify(document, null, 2)) throw new Error("serializeDocument differs from JSON.stringify");
const megabytes = (new TextEncoder().encode(serializeDocument(document)).length / 1e6).toFixed(1);
const options = { time: 1000, iterations: 8, warmupIterations: 2 };
let counter = 0;

describe(`save after adding one transaction (${megabytes} MB)`, () => {
  bench("JSON.stringify", () => {
    JSON.stringify(withOneMoreTransaction(document, counter++), null, 2);
  }, options);
  bench("serializeDocument", () => {
    serializeDocument(withOneMoreTransaction(document, counter++));
  }, options);
});

// Every record is new to the cache, as on the first save after a load nothing prepared.
describe(`save of a document never serialised before (${megabytes} MB, copy included)`, () => {
  bench("JSON.stringify", () => {
    JSON.stringify(structuredClone(document), null, 2);
  }, options);
  bench("serializeDocument", () => {
    serializeDocument(structuredClone(document));
  }, options);
});
