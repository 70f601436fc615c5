import { describe, expect, test } from "vitest";
import { changesBetween } from "../model/changes";
import type { Activity, Transaction, ZembraDocument } from "../model/document";
import { UnpushedChanges } from "./unpushed";

const record = (id: string, updatedAt: number, deviceId = "laptop"): Transaction => ({
  id,
  type: "expense",
  amount: 1,
  date: "2025-01-01",
  updatedAt,
  deviceId,
});
const entry = (id: string, timestamp: string): Activity => ({
  id,
  action: "transaction_create",
  title: "",
  description: "",
  entityType: "transaction",
  timestamp,
  date: "2025-01-01",
  time: "10:00",
});
const empty: ZembraDocument = {
  settings: { initialBalance: 0, currency: "RUB" },
  transactions: [],
  categories: [],
  goals: [],
  activities: [],
};

describe("changes noted for the next push", () => {
  test("follow this device's commits once a push was acknowledged, and start over with a loaded document", () => {
    const unpushed = new UnpushedChanges(() => "laptop");
    const noteChange = (before: ZembraDocument, after: ZembraDocument, origin: "local" | "sync") => {
      unpushed.note(changesBetween(before, after), origin);
      return after;
    };
    const ids = () => {
      const lists = unpushed.lists();
      return lists && { transactions: lists.transactions.map((noted) => noted.id), activities: lists.activities.map((noted) => noted.id) };
    };

    // Changes from before the page started are not among the notes: only a scan finds them.
    let document = noteChange(empty, { ...empty, transactions: [record("tx-1", 10)] }, "local");
    expect(ids()).toBeUndefined();
    unpushed.acknowledged(10, { through: 0, idsAtThrough: [] });
    expect(ids()).toEqual({ transactions: [], activities: [] });

    document = noteChange(
      document,
      {
        ...document,
        transactions: [record("tx-2", 20), ...document.transactions],
        activities: [entry("act-2", "2025-01-01T00:00:00.020Z")],
      },
      "local",
    );
    // A sync merge brings another device's record and a version of this device's own (a goal merge, say).
    document = noteChange(
      document,
      { ...document, transactions: [record("tx-3", 30, "phone"), record("tx-4", 31), ...document.transactions] },
      "sync",
    );
    expect(ids()).toEqual({ transactions: ["tx-2", "tx-4"], activities: ["act-2"] });

    document = noteChange(document, { ...document, transactions: document.transactions.filter((noted) => noted.id !== "tx-2") }, "local");
    document = noteChange(
      document,
      { ...document, transactions: document.transactions.map((noted) => (noted.id === "tx-4" ? record("tx-4", 40, "phone") : noted)) },
      "sync",
    );
    expect(ids()).toEqual({ transactions: [], activities: ["act-2"] });

    noteChange(document, { ...document, transactions: [record("tx-5", 50), ...document.transactions] }, "local");
    unpushed.acknowledged(45, { through: Date.parse("2025-01-01T00:00:00.020Z"), idsAtThrough: ["act-2"] });
    expect(ids()).toEqual({ transactions: ["tx-5"], activities: [] });

    unpushed.startOver();
    expect(ids()).toBeUndefined();
  });
});
