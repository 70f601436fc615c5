// OFX and QFX statements, 1.x (SGML with its colon header, value elements left unclosed) and 2.x
// (XML): each STMTTRN of a bank or card statement becomes a line with its FITID as the bank's id.

import { parseAmount } from "./amounts";
import { findAll, firstText, readMarkup, type MarkupElement } from "./markup";
import type { SkippedLine, StatementFailure, StatementLine } from "./statement";
import { dateKey } from "./statementDates";

export type OfxReading = { ok: true; lines: StatementLine[]; skipped: SkippedLine[] } | { ok: false; failure: StatementFailure };

/**
 * The calendar day of an OFX date-time: "20240105", "20240105120000.000[-5:EST]". The digits are
 * the bank's own local day, so the zone in brackets is not applied.
 */
export function ofxDay(text: string): string | null {
  const digits = /^(\d{4})(\d{2})(\d{2})(?:\d{2}(?:\d{2}(?:\d{2}(?:\.\d{1,3})?)?)?)?\s*(?:\[[^\]]*\])?$/.exec(text.trim());
  return digits ? dateKey(Number(digits[1]), Number(digits[2]), Number(digits[3])) : null;
}

/** OFX writes a point, though some 1.x files from comma-decimal countries write a comma. */
function ofxAmount(text: string): number | null {
  const mark = text.includes(",") && !text.includes(".") ? "," : ".";
  return parseAmount(text, mark);
}

function transactionLine(transaction: MarkupElement, entry: number): StatementLine | SkippedLine {
  const skip = (reason: SkippedLine["reason"]): SkippedLine => ({
    line: entry,
    reason,
    text: transaction.children
      .map((field) => `${field.name}:${field.text}`)
      .join(" ")
      .slice(0, 160),
  });
  // Fields are looked for at any depth: the payee's NAME sits in a PAYEE aggregate in bill payments,
  // and an SGML value written empty ("<MEMO>" then the next tag) reads as an aggregate holding the rest.
  const field = (name: string) => firstText(transaction, name);
  const date = ofxDay(field("DTPOSTED")) ?? ofxDay(field("DTUSER"));
  if (date === null) return skip("date");
  const amount = ofxAmount(field("TRNAMT"));
  if (amount === null || amount === 0) return skip("amount");
  const payee = field("NAME");
  const memo = field("MEMO");
  const externalId = field("FITID");
  return {
    line: entry,
    date,
    amount,
    description: payee || memo,
    ...(payee && { payee }),
    ...(payee && memo && memo !== payee && { note: memo }),
    ...(externalId && { externalId }),
  };
}

/** A transaction never holds another: one left unclosed ends where the next begins. */
const TRANSACTION_AGGREGATES: ReadonlySet<string> = new Set(["STMTTRN"]);

export function readOfx(text: string): OfxReading {
  const root = readMarkup(text, TRANSACTION_AGGREGATES);
  if (findAll(root, "OFX").length === 0) return { ok: false, failure: "unknownFormat" };
  const transactions = findAll(root, "STMTTRN");
  if (transactions.length === 0) return { ok: false, failure: "noTransactions" };
  const lines: StatementLine[] = [];
  const skipped: SkippedLine[] = [];
  transactions.forEach((transaction, index) => {
    const read = transactionLine(transaction, index + 1);
    if ("reason" in read) skipped.push(read);
    else lines.push(read);
  });
  return { ok: true, lines, skipped };
}

/**
 * The single-byte code page an OFX 1.x header names (CHARSET:1251 with ENCODING:USASCII), which says
 * how the file's bytes read better than any guess; null when it names none this app reads.
 */
export function ofxHeaderEncoding(text: string): "windows-1251" | "windows-1252" | null {
  const header = text.slice(0, 1024);
  if (!/^\s*OFXHEADER\s*:/i.test(header) || /^\s*ENCODING\s*:\s*UTF-?8/im.test(header)) return null;
  const charset = /^\s*CHARSET\s*:\s*(\S+)/im.exec(header)?.[1] ?? "";
  if (charset === "1251") return "windows-1251";
  return /^(1252|ISO-8859-1|8859-1)$/i.test(charset) ? "windows-1252" : null;
}
