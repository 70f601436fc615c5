// QIF lists: one field per line, a letter then its value, `^` after each transaction. Bank, cash,
// card and other-asset sections are read; account lists, categories and investment sections are
// passed over. Split lines (S, E, $) stay on their one transaction as a note. A file whose writer left
// out the `^` marks still reads: a second date line starts the next transaction.

import { guessDecimalMark, parseAmount } from "./amounts";
import type { SkippedLine, StatementFailure, StatementLine } from "./statement";
import { fittingDateOrders, parseStatementDate, preferredDateOrder, type DateOrder } from "./statementDates";

export type QifReading =
  { ok: true; lines: StatementLine[]; skipped: SkippedLine[]; dateOrders: DateOrder[] } | { ok: false; failure: StatementFailure };

const TRANSACTION_SECTION = /^!type:\s*(bank|cash|ccard|oth a|oth l)\s*$/i;

interface QifRecord {
  line: number;
  fields: Array<{ code: string; value: string }>;
}

/** The transactions of the list sections, each with the line it starts on. */
function records(text: string): QifRecord[] {
  const found: QifRecord[] = [];
  let current: QifRecord | null = null;
  let inTransactions = true;
  const finish = () => {
    if (current && current.fields.length > 0) found.push(current);
    current = null;
  };
  text.split(/\r\n|\r|\n/).forEach((raw, index) => {
    const line = raw.trim();
    if (line === "") return;
    if (line.startsWith("!")) {
      finish();
      if (/^!type:/i.test(line)) inTransactions = TRANSACTION_SECTION.test(line);
      else if (/^!account/i.test(line)) inTransactions = false;
      return;
    }
    if (line.startsWith("^")) {
      finish();
      return;
    }
    if (!inTransactions) return;
    const code = line[0].toUpperCase();
    if (code === "D" && current?.fields.some((field) => field.code === "D")) finish();
    current ??= { line: index + 1, fields: [] };
    current.fields.push({ code, value: line.slice(1).trim() });
  });
  finish();
  return found;
}

/** "1/ 5'24" and "1/5/'24" are Quicken's "1/5/24": the apostrophe stands for the century's slash. */
const normalDate = (text: string) => text.replace(/\s+/g, "").replace(/'/g, "/").replace(/\/+/g, "/");

const valueOf = (record: QifRecord, code: string) => record.fields.find((field) => field.code === code)?.value ?? "";

/** Split lines as one note: "category amount memo" per split, in order. */
function splitNote(record: QifRecord): string {
  const splits: string[][] = [];
  for (const { code, value } of record.fields) {
    if (code === "S" || ((code === "E" || code === "$") && splits.length === 0)) splits.push([]);
    if (code === "S" || code === "E" || code === "$") {
      const split = splits[splits.length - 1];
      // Keep category, amount, memo in that order whatever order the writer used.
      split[code === "S" ? 0 : code === "$" ? 1 : 2] = value;
    }
  }
  return splits
    .map((split) => split.filter(Boolean).join(" "))
    .filter(Boolean)
    .join("; ");
}

/** The category of an `L` line without its "/class" part. */
const categoryOf = (text: string) => text.replace(/\/.*$/, "").trim();

export function readQif(text: string, dateOrder?: DateOrder): QifReading {
  const found = records(text);
  if (found.length === 0) return { ok: false, failure: "noTransactions" };
  const dates = found.map((record) => normalDate(valueOf(record, "D")));
  const dateOrders = fittingDateOrders(dates);
  const order = dateOrder ?? preferredDateOrder(dateOrders, dates.find((date) => date !== "") ?? "");
  const amountText = (record: QifRecord) => valueOf(record, "T") || valueOf(record, "U");
  const decimalMark = guessDecimalMark(found.map(amountText));
  const lines: StatementLine[] = [];
  const skipped: SkippedLine[] = [];
  found.forEach((record, index) => {
    const skip = (reason: SkippedLine["reason"]) =>
      skipped.push({
        line: record.line,
        reason,
        text: record.fields
          .map((field) => field.code + field.value)
          .join(" ")
          .slice(0, 160),
      });
    const date = order ? parseStatementDate(dates[index], order) : null;
    if (!date) return skip(dates[index] === "" && amountText(record) === "" ? "entry" : "date");
    const amount = parseAmount(amountText(record), decimalMark);
    if (amount === null || amount === 0) return skip("amount");
    const payee = valueOf(record, "P");
    const memo = valueOf(record, "M");
    const category = categoryOf(valueOf(record, "L"));
    const note = [payee && memo && memo !== payee ? memo : "", splitNote(record)].filter(Boolean).join("; ");
    lines.push({
      line: record.line,
      date,
      amount,
      description: payee || memo,
      ...(payee && { payee }),
      ...(category && { category }),
      ...(note && { note }),
    });
  });
  return { ok: true, lines, skipped, dateOrders };
}
