// The large account the page benchmarks measure: 10 000 transactions, 30 categories, 20 goals and
// 15 000 journal entries (about 9 MB of text), or a document from disk named by ZEMBRA_BENCH_DOCUMENT.

import { readFileSync } from "node:fs";
import { makeStartingDocument, type Activity, type Transaction, type ZembraDocument } from "../../src/model/document";

const TRANSACTION_COUNT = 10_000;
const ACTIVITY_COUNT = 15_000;
export const DAY_MS = 86_400_000;
export const START_MS = Date.UTC(2021, 0, 1);

export function isoDay(ms: number): string {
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
  document.goals = Array.from({ length: 20 }, (_, index) => ({
    id: `goal-${START_MS + index}-q8w7e`,
    name: `Цель ${index + 1}`,
    targetAmount: 100_000,
    currentAmount: index * 1000,
    icon: "savings",
    color: "var(--accent-cyan)",
    createdAt: new Date(START_MS).toISOString(),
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

export function benchDocument(): ZembraDocument {
  const file = process.env.ZEMBRA_BENCH_DOCUMENT;
  return file ? (JSON.parse(readFileSync(file, "utf8")) as ZembraDocument) : builtInDocument();
}
