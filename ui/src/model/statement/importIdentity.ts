// Where an imported transaction came from, as one id: the same statement line always gets the same id, so a
// file imported twice, or two statements that overlap, add each line once.

import type { StatementLine } from "./statement";

/** Longest readable bank-id form kept as it is; a longer one is digested, so ids stay short on every device. */
const READABLE_ID_LENGTH = 120;

/** Two independent 53-bit string hashes (cyrb53 with two seeds): about 106 bits, as hex. */
export function textDigest(text: string): string {
  const hash = (seed: number) => {
    let h1 = 0xdeadbeef ^ seed;
    let h2 = 0x41c6ce57 ^ seed;
    for (let i = 0; i < text.length; i++) {
      const code = text.charCodeAt(i);
      h1 = Math.imul(h1 ^ code, 2654435761);
      h2 = Math.imul(h2 ^ code, 1597334677);
    }
    h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
    h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
    return (4294967296 * (2097151 & h2) + (h1 >>> 0)).toString(16).padStart(14, "0");
  };
  return hash(0x9e3779b9) + hash(0x85ebca6b);
}

/** Case and runs of white space do not make another line: banks change both between exports. */
export function normalizedText(text: string | undefined): string {
  return (text ?? "").normalize("NFC").trim().replace(/\s+/g, " ").toLowerCase();
}

/** Whole cents, so 0.1 + 0.2 and 0.3 are one amount. */
export function amountCents(amount: number): number {
  return Math.round(amount * 100);
}

function identityKey(line: StatementLine, source: string): { kind: "bank" | "line"; key: string } {
  const bankId = line.externalId?.trim();
  if (bankId) return { kind: "bank", key: `${source}:${bankId}` };
  return { kind: "line", key: [source, line.date, amountCents(line.amount), normalizedText(line.description)].join("\u0000") };
}

/**
 * The import id of every line of one statement, in order. A line with the bank's id keeps it, prefixed by the
 * source so two banks' ids cannot collide; other lines get a digest of source, date, amount and description.
 * Lines sharing a key are told apart by their occurrence number among them: two identical coffees on one day
 * are two transactions, and the same statement read again numbers them the same way.
 */
export function importIds(lines: readonly StatementLine[], source: string): string[] {
  const sourceKey = normalizedText(source);
  const seen = new Map<string, number>();
  return lines.map((line) => {
    const { kind, key } = identityKey(line, sourceKey);
    const occurrence = seen.get(key) ?? 0;
    seen.set(key, occurrence + 1);
    if (kind === "line") return `line:${textDigest(`${key}\u0000${occurrence}`)}`;
    const readable = `bank:${key}${occurrence ? `#${occurrence}` : ""}`;
    return readable.length <= READABLE_ID_LENGTH ? readable : `bank:${textDigest(`${key}\u0000${occurrence}`)}`;
  });
}
