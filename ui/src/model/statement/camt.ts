// ISO 20022 account statements (camt.053) and account reports (camt.052). Each booked entry (Ntry)
// is a line; a batch entry whose details list several transactions (TxDtls) becomes one line per
// transaction, each with its own amount, reference and remittance text, so a salary run or a card
// settlement shows what it is made of.

import { parseAmount } from "./amounts";
import { at, child, findAll, readMarkup, textAt, type MarkupElement } from "./markup";
import type { SkippedLine, StatementFailure, StatementLine } from "./statement";
import { parseStatementDate } from "./statementDates";

export type CamtReading = { ok: true; lines: StatementLine[]; skipped: SkippedLine[] } | { ok: false; failure: StatementFailure };

/** Message versions whose entries this reader knows: the entry layout is shared by versions 02 to 13. */
const KNOWN_NAMESPACE = /^urn:iso:std:iso:20022:tech:xsd:camt\.05[23]\.001\.(0[2-9]|1[0-3])$/;

/** Entries with these states are not yet final (or only informative) and may come back booked. */
const NOT_BOOKED = new Set(["PDNG", "INFO", "FUTR"]);

/** The calendar day of a date element: its `Dt`, or the day written in its `DtTm`. */
function dayOf(element: MarkupElement | undefined): string | null {
  const date = textAt(element, "Dt") || textAt(element, "DtTm").slice(0, 10);
  return date ? parseStatementDate(date, "YMD") : null;
}

/** Up to version 07 the status is a code; from 08 it sits in `Sts/Cd`. */
const statusOf = (entry: MarkupElement) => textAt(entry, "Sts", "Cd") || textAt(entry, "Sts");

/** A party's name; from version 08 the name moved under `Pty`. */
const partyName = (party: MarkupElement | undefined) => textAt(party, "Nm") || textAt(party, "Pty", "Nm");

function signed(amountText: string, indicator: string): number | null {
  const amount = parseAmount(amountText, ".");
  if (amount === null || amount <= 0 || (indicator !== "CRDT" && indicator !== "DBIT")) return null;
  return indicator === "DBIT" ? -amount : amount;
}

/** A reference worth keeping as the bank's id: present and not the scheme's "NOTPROVIDED". */
const reference = (...candidates: string[]) => candidates.find((text) => text !== "" && text !== "NOTPROVIDED") ?? "";

/** What a transaction says of itself: remittance text, else its additional information. */
function remittance(details: MarkupElement | undefined): string {
  const unstructured = (at(details, "RmtInf")?.children ?? [])
    .filter((item) => item.name === "Ustrd")
    .map((item) => item.text)
    .join(" ");
  return unstructured || textAt(details, "RmtInf", "Strd", "CdtrRefInf", "Ref") || textAt(details, "AddtlTxInf");
}

function entryLines(entry: MarkupElement, number: number): Array<StatementLine | SkippedLine> {
  const skip = (reason: SkippedLine["reason"]): SkippedLine => ({
    line: number,
    reason,
    text: [textAt(entry, "Amt"), textAt(entry, "CdtDbtInd"), textAt(entry, "AddtlNtryInf")].join(" ").trim().slice(0, 160),
  });
  if (NOT_BOOKED.has(statusOf(entry))) return [skip("entry")];
  const date = dayOf(child(entry, "BookgDt")) ?? dayOf(child(entry, "ValDt"));
  if (date === null) return [skip("date")];
  const indicator = textAt(entry, "CdtDbtInd");
  const entryReference = reference(textAt(entry, "AcctSvcrRef"), textAt(entry, "NtryRef"));
  const details = findAll(entry, "TxDtls");
  const lineFor = (detail: MarkupElement | undefined, amount: number, externalId: string): StatementLine => {
    const parties = child(detail, "RltdPties");
    // The other side: who was paid for money going out, who paid for money coming in.
    const payee = amount < 0 ? partyName(child(parties, "Cdtr")) : partyName(child(parties, "Dbtr"));
    const description = remittance(detail) || textAt(entry, "AddtlNtryInf") || payee;
    return {
      line: number,
      date,
      amount,
      description,
      ...(payee && { payee }),
      ...(externalId && { externalId }),
    };
  };
  if (details.length <= 1) {
    const amount = signed(textAt(entry, "Amt"), indicator);
    return amount === null ? [skip("amount")] : [lineFor(details[0], amount, entryReference)];
  }
  return details.map((detail, index) => {
    const amount = signed(textAt(detail, "Amt") || textAt(detail, "AmtDtls", "TxAmt", "Amt"), textAt(detail, "CdtDbtInd") || indicator);
    if (amount === null) return skip("amount");
    const refs = child(detail, "Refs");
    // Each part needs an id of its own; the entry's reference with the part's place stands in for one.
    const ownReference = reference(textAt(refs, "AcctSvcrRef"), textAt(refs, "TxId"), textAt(refs, "EndToEndId"));
    const externalId = ownReference || (entryReference && `${entryReference}/${index + 1}`);
    return lineFor(detail, amount, externalId);
  });
}

export function readCamt(text: string): CamtReading {
  const root = readMarkup(text);
  const document = root.children.find((element) => element.name === "Document");
  const namespace = Object.values(document?.attributes ?? {}).find((value) => value.includes(":camt.")) ?? "";
  if (!KNOWN_NAMESPACE.test(namespace)) return { ok: false, failure: "unknownCamtVersion" };
  const entries = findAll(document!, "Ntry");
  if (entries.length === 0) return { ok: false, failure: "noTransactions" };
  const lines: StatementLine[] = [];
  const skipped: SkippedLine[] = [];
  entries.forEach((entry, index) => {
    for (const read of entryLines(entry, index + 1)) {
      if ("reason" in read) skipped.push(read);
      else lines.push(read);
    }
  });
  return { ok: true, lines, skipped };
}
