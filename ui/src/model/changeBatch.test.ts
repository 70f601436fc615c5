import { describe, expect, test } from "vitest";
import { changeBatch } from "./changeBatch";
import { changesBetween } from "./changes";
import type { ZembraDocument } from "./document";
import { applyChangesToParts, assembleDocumentText, documentParts } from "./recordText";

const tx = (id: string, amount = 10) => ({ id, type: "expense" as const, amount, date: "2026-12-01" });
const act = (id: string) => ({
  id,
  action: "transaction_create",
  title: "Расход",
  description: "☕",
  entityType: "transaction" as const,
  timestamp: "t",
  date: "d",
  time: "10:00",
});
const base: ZembraDocument = {
  settings: { initialBalance: 0.1 + 0.2, currency: "RUB" },
  transactions: [tx("tx-1"), tx("tx-2"), tx("tx-3")],
  categories: [],
  goals: [],
  activities: [act("act-1")],
};

/** What the host's copy holds after the batch, as text. */
function hostTextAfter(before: ZembraDocument, after: ZembraDocument): string | null {
  const batch = changeBatch(before, after, changesBetween(before, after));
  return batch && assembleDocumentText(applyChangesToParts(documentParts(before), batch));
}

describe("changeBatch", () => {
  const [one, two, three] = base.transactions;
  test.each<{ name: string; after: ZembraDocument }>([
    {
      name: "a record added at the head of two lists",
      after: { ...base, transactions: [tx("tx-9", 5e-7), ...base.transactions], activities: [act("act-9"), ...base.activities] },
    },
    { name: "a record changed in place", after: { ...base, transactions: [one, { ...two, amount: 1e21 }, three] } },
    { name: "records removed and added between", after: { ...base, transactions: [one, tx("tx-8"), tx("tx-7")] } },
    { name: "records reordered", after: { ...base, transactions: [three, one, two] } },
    { name: "settings replaced", after: { ...base, settings: { ...base.settings, pinCode: "1234" } } },
    {
      name: "a list that did not exist",
      after: { ...base, plannedExpenses: [{ id: "plan-1", title: "Аренда", amount: -0, date: "2026-12-05", createdAt: "t" }] },
    },
    { name: "an empty list that did not exist", after: { ...base, plannedExpenses: [] } },
    {
      name: "a record without an id",
      after: { ...base, transactions: [{ ...tx("x"), id: undefined as unknown as string }, ...base.transactions] },
    },
    { name: "everything emptied", after: { ...base, transactions: [], activities: [] } },
  ])("$name: the host's copy becomes the new document's text", ({ after }) => {
    expect(hostTextAfter(base, after)).toBe(JSON.stringify(after, null, 2));
  });

  test("sends only the changed records", () => {
    const after = { ...base, transactions: [tx("tx-9"), ...base.transactions] };
    expect(changeBatch(base, after, changesBetween(base, after))).toEqual([
      { list: "transactions", remove: [], put: [{ id: "tx-9", index: 0, text: expect.stringContaining('"id": "tx-9"') }] },
    ]);
  });

  test.each<{ name: string; after: ZembraDocument }>([
    { name: "a member dropped", after: (({ goals: _, ...rest }) => rest as ZembraDocument)(base) },
    { name: "members reordered", after: (({ activities, ...rest }) => ({ activities, ...rest }) as ZembraDocument)(base) },
  ])("$name needs a whole save", ({ after }) => {
    expect(changeBatch(base, after, changesBetween(base, after))).toBeNull();
  });
});
