// @vitest-environment node
// Every save pushes the whole document and merges a pull of every record back, so both must stay cheap
// for a large account. Run: npx vitest bench --run src/cloud/sync.bench.ts
// The document: 10 000 transactions, 30 categories, 20 goals, 15 000 journal entries.

import { bench, describe } from "vitest";
import type { LoadedDocument } from "../finance/document";
import { applyPull, buildPushBody, type PullAnswer } from "./sync";

const START_MS = Date.UTC(2021, 0, 1);
const DAY_MS = 86_400_000;

function largeDocument(): LoadedDocument {
  return {
    settings: { initialBalance: 0, currency: "RUB", createdAt: new Date(START_MS).toISOString() },
    transactions: Array.from({ length: 10_000 }, (_, index) => ({
      id: `tx-${START_MS + index}-a1b2c`,
      type: index % 5 === 0 ? "income" : "expense",
      amount: 100 + (index % 900),
      categoryId: `cat-${START_MS + (index % 30)}-k9p34`,
      date: new Date(START_MS + (index % 1500) * DAY_MS).toISOString().slice(0, 10),
      description: "",
      createdAt: new Date(START_MS + index * 60_000).toISOString(),
    })),
    categories: Array.from({ length: 30 }, (_, index) => ({
      id: `cat-${START_MS + index}-k9p34`,
      name: `Категория ${index + 1}`,
      type: index < 25 ? "expense" : "income",
      icon: "shopping_basket",
      color: "#A8C7FA",
      monthlyLimit: index % 4 === 0 ? 20_000 : null,
      updatedAt: START_MS,
    })),
    goals: Array.from({ length: 20 }, (_, index) => ({
      id: `goal-${START_MS + index}-q8w7e`,
      name: `Цель ${index + 1}`,
      targetAmount: 100_000,
      currentAmount: index * 1000,
      icon: "savings",
      color: "var(--accent-cyan)",
      createdAt: new Date(START_MS).toISOString(),
    })),
    activities: Array.from({ length: 15_000 }, (_, index) => ({
      id: `act-${START_MS + index}-z0x9c`,
      action: "transaction_create",
      title: "Расход",
      description: "Категория",
      entityType: "transaction" as const,
      timestamp: new Date(START_MS + index * 60_000).toISOString(),
      date: "2021-01-01",
      time: "10:00",
    })),
  };
}

const document = largeDocument();
const now = Date.now();
// What the service sends back after that push: every record in its pushed form.
const pushed = buildPushBody(document, now);
const answer: PullAnswer = JSON.parse(JSON.stringify({ ...pushed, activityLogs: undefined, serverTimestamp: now }));

describe("sync of a large account", () => {
  bench("full push body, as sent", () => {
    JSON.stringify(buildPushBody(document, now));
  });

  bench("merge of a pull that returns every record", () => {
    applyPull(document, answer, now);
  });
});
