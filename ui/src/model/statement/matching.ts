// The preview of a statement against the document: which lines are already here, which resemble a record
// here, and which are new, with the category each will get. Existing records are indexed by amount and day,
// so the work grows with the lines and records, never with their product. Each existing record answers for
// at most one line: two real charges of one amount on one day both import when the statement lists both.

import type { Category, Transaction, ZembraDocument } from "../document";
import { compileRules } from "./categoryRules";
import { amountCents, importIds, normalizedText } from "./importIdentity";
import type { PreviewRow, StatementLine, StatementRule } from "./statement";

/** How far apart the days of a record and a line may be for the record to count as possibly the same. */
export const POSSIBLE_MATCH_DAYS = 3;
/** Words this short say little about whether two descriptions name the same thing. */
const MEANINGFUL_WORD_LENGTH = 4;
const DAY_MS = 86_400_000;

/** The amount a transaction moved the balance by, signed as a statement signs it. */
function signedCents(transaction: Transaction): number {
  const size = Math.abs(Number(transaction.amount));
  const incoming = transaction.type === "income" || transaction.type === "saving_withdrawal";
  return amountCents(incoming ? size : -size);
}

const dayKey = (date: string, cents: number) => `${cents}|${date}`;

/** The day keys around `date`, nearest first: the day itself, then one day either side, and so on. */
function nearbyDays(date: string, cache: Map<string, string[]>): string[] {
  let days = cache.get(date);
  if (days) return days;
  const ms = Date.parse(`${date}T00:00:00Z`);
  days = [date];
  if (Number.isFinite(ms)) {
    for (let offset = 1; offset <= POSSIBLE_MATCH_DAYS; offset++) {
      days.push(new Date(ms - offset * DAY_MS).toISOString().slice(0, 10), new Date(ms + offset * DAY_MS).toISOString().slice(0, 10));
    }
  }
  cache.set(date, days);
  return days;
}

function meaningfulWords(text: string): string[] {
  return text.split(/[^\p{L}\p{N}]+/u).filter((word) => word.length >= MEANINGFUL_WORD_LENGTH);
}

/**
 * Whether two normalised descriptions may name the same payment: one holds the other, or they share a word
 * that says something. A record typed by hand often has none, and then only the amount and day speak.
 */
export function similarDescriptions(a: string, b: string): boolean {
  if (!a || !b || a.includes(b) || b.includes(a)) return true;
  const words = new Set(meaningfulWords(a));
  return meaningfulWords(b).some((word) => words.has(word));
}

/** Existing transactions in the lookups the three passes need. */
class ExistingRecords {
  readonly byImportId = new Map<string, Transaction>();
  readonly byDayAndAmount = new Map<string, Transaction[]>();
  private readonly claimed = new Set<Transaction>();
  private readonly descriptions = new Map<Transaction, string>();

  constructor(transactions: readonly Transaction[]) {
    for (const transaction of transactions) {
      if (typeof transaction.importId === "string" && transaction.importId) this.byImportId.set(transaction.importId, transaction);
      if (typeof transaction.date !== "string") continue;
      const key = dayKey(transaction.date, signedCents(transaction));
      const bucket = this.byDayAndAmount.get(key);
      if (bucket) bucket.push(transaction);
      else this.byDayAndAmount.set(key, [transaction]);
    }
  }

  description(transaction: Transaction): string {
    let text = this.descriptions.get(transaction);
    if (text === undefined) this.descriptions.set(transaction, (text = normalizedText(transaction.description)));
    return text;
  }

  /** The first unclaimed record under the key that `accepts` takes; it is claimed. */
  claim(key: string, accepts: (transaction: Transaction) => boolean): Transaction | undefined {
    const found = this.byDayAndAmount.get(key)?.find((transaction) => !this.claimed.has(transaction) && accepts(transaction));
    if (found) this.claimed.add(found);
    return found;
  }

  claimById(transaction: Transaction): void {
    this.claimed.add(transaction);
  }
}

function categoryByName(categories: readonly Category[]): (name: string | undefined, amount: number) => string | undefined {
  const byName = new Map<string, string>();
  for (const category of categories) {
    if (typeof category.name !== "string") continue;
    const key = `${category.type}|${normalizedText(category.name)}`;
    if (!byName.has(key)) byName.set(key, category.id);
  }
  return (name, amount) => (name ? byName.get(`${amount > 0 ? "income" : "expense"}|${normalizedText(name)}`) : undefined);
}

/**
 * One preview row per line, in the lines' order. A line is "exact" when its import id is already here or was
 * deleted after an import, or when a record of the same day, amount and description is; "possible" when a
 * record of the same amount lies within a few days and its description is similar; else "new". New rows
 * start checked; exact and possible ones unchecked, for the user to decide on what the preview shows.
 */
export function previewStatement(
  lines: readonly StatementLine[],
  document: Pick<ZembraDocument, "transactions" | "categories" | "deletedImports">,
  source: string,
  rules: readonly StatementRule[],
): PreviewRow[] {
  const ids = importIds(lines, source);
  const existing = new ExistingRecords(document.transactions);
  const deleted = new Set((document.deletedImports ?? []).map((entry) => entry?.id).filter((id) => typeof id === "string"));
  const categoryIds = new Set(document.categories.map((category) => category.id));
  const compiled = compileRules(rules, (id) => categoryIds.has(id));
  const namedCategory = categoryByName(document.categories);

  const rows: PreviewRow[] = lines.map((line, index) => ({
    line,
    importId: ids[index],
    state: "new",
    categoryId: compiled.categoryOf(line) ?? namedCategory(line.category, line.amount),
    checked: true,
  }));
  const settle = (row: PreviewRow, state: PreviewRow["state"], match?: Transaction) => {
    row.state = state;
    row.checked = false;
    if (match) row.matchId = match.id;
  };

  // The import id first, so a line the bank names is never taken by another line's day and amount.
  for (const row of rows) {
    const match = existing.byImportId.get(row.importId);
    if (match) existing.claimById(match);
    if (match || deleted.has(row.importId)) settle(row, "exact", match);
  }
  for (const row of rows) {
    if (row.state !== "new") continue;
    const description = normalizedText(row.line.description);
    const match = existing.claim(
      dayKey(row.line.date, amountCents(row.line.amount)),
      (record) => existing.description(record) === description,
    );
    if (match) settle(row, "exact", match);
  }
  const days = new Map<string, string[]>();
  for (const row of rows) {
    if (row.state !== "new") continue;
    const cents = amountCents(row.line.amount);
    const description = normalizedText(row.line.description);
    for (const day of nearbyDays(row.line.date, days)) {
      const match = existing.claim(dayKey(day, cents), (record) => similarDescriptions(existing.description(record), description));
      if (match) {
        settle(row, "possible", match);
        break;
      }
    }
  }
  return rows;
}
