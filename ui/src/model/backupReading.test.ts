import { describe, expect, test } from "vitest";
import { documentAssembler, documentSlices, readBackupBytes, SLICE_RECORDS, type BackupReadingReply } from "./backupReading";
import type { ZembraDocument } from "./document";

const transaction = (index: number) => ({ id: `tx-${index}`, type: "expense", amount: index, date: "2025-03-01", description: "" });

function document(transactions: number): ZembraDocument {
  return {
    settings: { initialBalance: 5, currency: "EUR" },
    transactions: Array.from({ length: transactions }, (_, index) => transaction(index)),
    categories: [],
    goals: [
      { id: "goal-1", name: "Trip", targetAmount: 10, currentAmount: 0, icon: "flight", color: "", createdAt: "2025-01-01T00:00:00.000Z" },
    ],
    activities: [],
  } as unknown as ZembraDocument;
}

function reassembled(replies: Iterable<BackupReadingReply>) {
  const take = documentAssembler();
  for (const reply of replies) {
    const reading = take(reply);
    if (reading) return reading;
  }
  return null;
}

describe("a backup handed over in slices", () => {
  test.each([
    { name: "an empty history", transactions: 0, slices: 0 },
    { name: "exactly one slice", transactions: SLICE_RECORDS, slices: 1 },
    { name: "one record past a slice", transactions: SLICE_RECORDS + 1, slices: 2 },
  ])("$name comes back whole, in order, with every member", ({ transactions, slices }) => {
    const original = document(transactions);
    const replies = [...documentSlices(original)];
    // The transactions' slices and the one goal's; empty lists send none.
    expect(replies.filter((reply) => reply.kind === "records")).toHaveLength(slices + 1);
    for (const reply of replies) if (reply.kind === "records") expect(reply.records.length).toBeLessThanOrEqual(SLICE_RECORDS);
    const reading = reassembled(replies);
    expect(reading).toEqual({ ok: true, document: original });
    expect(Object.keys(reading!.ok ? reading!.document : {})).toEqual(Object.keys(original));
  });

  test("a refusal ends the reading with its fault", () => {
    expect(reassembled([{ kind: "refused", fault: "not_json", detail: "Unexpected end" }])).toEqual({
      ok: false,
      fault: "not_json",
      detail: "Unexpected end",
    });
  });

  test.each([
    { name: "a document", text: JSON.stringify(document(3)), ok: true },
    { name: "a list", text: "[]", ok: false },
    { name: "no bytes", text: "", ok: false },
  ])("read from bytes: $name", async ({ text, ok }) => {
    const reading = await readBackupBytes(new TextEncoder().encode(text));
    expect(reading.ok).toBe(ok);
    if (reading.ok) expect(reading.document).toEqual(document(3));
  });
});
