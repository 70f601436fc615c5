// @vitest-environment node
import { describe, expect, test } from "vitest";
import { readCamt } from "./camt";

const document = (namespace: string, body: string) =>
  `<?xml version="1.0" encoding="UTF-8"?>
<Document xmlns="${namespace}" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">${body}</Document>`;

const statement053v02 = document(
  "urn:iso:std:iso:20022:tech:xsd:camt.053.001.02",
  `<BkToCstmrStmt><GrpHdr><MsgId>S1</MsgId><CreDtTm>2024-02-01T06:00:00</CreDtTm></GrpHdr>
  <Stmt><Id>1</Id><Acct><Id><IBAN>XX00TEST0000000000</IBAN></Id></Acct>
    <Bal><Amt Ccy="EUR">100.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><Dt><Dt>2024-01-31</Dt></Dt></Bal>
    <Ntry><Amt Ccy="EUR">12.50</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts>
      <BookgDt><Dt>2024-01-05</Dt></BookgDt><ValDt><Dt>2024-01-04</Dt></ValDt>
      <AcctSvcrRef>REF-1</AcctSvcrRef>
      <NtryDtls><TxDtls><Refs><EndToEndId>NOTPROVIDED</EndToEndId></Refs>
        <RltdPties><Cdtr><Nm>Corner Cafe</Nm></Cdtr></RltdPties>
        <RmtInf><Ustrd>Card payment</Ustrd><Ustrd>Terminal 7</Ustrd></RmtInf></TxDtls></NtryDtls>
    </Ntry>
    <Ntry><Amt Ccy="EUR">2500.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts>
      <BookgDt><DtTm>2024-01-31T23:30:00+01:00</DtTm></BookgDt><ValDt><Dt>2024-02-01</Dt></ValDt>
      <NtryRef>N-2</NtryRef><AddtlNtryInf>Salary January</AddtlNtryInf>
      <NtryDtls><TxDtls><RltdPties><Dbtr><Nm>Employer Ltd</Nm></Dbtr></RltdPties></TxDtls></NtryDtls>
    </Ntry>
    <Ntry><Amt Ccy="EUR">90.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts>
      <BookgDt><Dt>2024-01-10</Dt></BookgDt><AcctSvcrRef>BATCH-3</AcctSvcrRef><AddtlNtryInf>Batch of payments</AddtlNtryInf>
      <NtryDtls><Btch><NbOfTxs>3</NbOfTxs></Btch>
        <TxDtls><Refs><AcctSvcrRef>B3-A</AcctSvcrRef></Refs><AmtDtls><TxAmt><Amt Ccy="EUR">50.00</Amt></TxAmt></AmtDtls>
          <RltdPties><Cdtr><Nm>Landlord</Nm></Cdtr></RltdPties><RmtInf><Ustrd>Rent share</Ustrd></RmtInf></TxDtls>
        <TxDtls><AmtDtls><TxAmt><Amt Ccy="EUR">30.00</Amt></TxAmt></AmtDtls><RmtInf><Ustrd>Power bill</Ustrd></RmtInf></TxDtls>
        <TxDtls><Refs><EndToEndId>E2E-C</EndToEndId></Refs><AmtDtls><TxAmt><Amt Ccy="EUR">10.00</Amt></TxAmt></AmtDtls>
          <RmtInf><Ustrd>Water &amp; waste</Ustrd></RmtInf></TxDtls>
      </NtryDtls>
    </Ntry>
    <Ntry><Amt Ccy="EUR">5.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>PDNG</Sts><BookgDt><Dt>2024-01-31</Dt></BookgDt><AddtlNtryInf>Pending</AddtlNtryInf></Ntry>
    <Ntry><Amt Ccy="EUR">5.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2024-02-30</Dt></BookgDt></Ntry>
    <Ntry><Amt Ccy="EUR">abc</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2024-01-20</Dt></BookgDt></Ntry>
    <Ntry><Amt Ccy="EUR">5.00</Amt><CdtDbtInd>XXXX</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2024-01-20</Dt></BookgDt></Ntry>
  </Stmt></BkToCstmrStmt>`,
);

describe("CAMT statements", () => {
  test("camt.053: entries, dates, references, related parties, batch entries one line per transaction; bad entries skipped", () => {
    const read = readCamt(statement053v02);
    expect(read).toEqual({
      ok: true,
      lines: [
        { line: 1, date: "2024-01-05", amount: -12.5, description: "Card payment Terminal 7", payee: "Corner Cafe", externalId: "REF-1" },
        { line: 2, date: "2024-01-31", amount: 2500, description: "Salary January", payee: "Employer Ltd", externalId: "N-2" },
        { line: 3, date: "2024-01-10", amount: -50, description: "Rent share", payee: "Landlord", externalId: "B3-A" },
        { line: 3, date: "2024-01-10", amount: -30, description: "Power bill", externalId: "BATCH-3/2" },
        { line: 3, date: "2024-01-10", amount: -10, description: "Water & waste", externalId: "E2E-C" },
      ],
      skipped: [
        { line: 4, reason: "entry", text: "5.00 DBIT Pending" },
        { line: 5, reason: "date", text: "5.00 DBIT" },
        { line: 6, reason: "amount", text: "abc DBIT" },
        { line: 7, reason: "amount", text: "5.00 XXXX" },
      ],
    });
  });

  test("camt.052 version 08 with a prefix: status and party names in their newer places, value date when no booking date", () => {
    const text = `<c:Document xmlns:c="urn:iso:std:iso:20022:tech:xsd:camt.052.001.08"><c:BkToCstmrAcctRpt><c:Rpt>
      <c:Ntry><c:Amt Ccy="CHF">7.40</c:Amt><c:CdtDbtInd>DBIT</c:CdtDbtInd><c:Sts><c:Cd>BOOK</c:Cd></c:Sts><c:ValDt><c:Dt>2024-03-02</c:Dt></c:ValDt>
        <c:NtryDtls><c:TxDtls><c:RltdPties><c:Cdtr><c:Pty><c:Nm>Bakery</c:Nm></c:Pty></c:Cdtr></c:RltdPties></c:TxDtls></c:NtryDtls></c:Ntry>
      <c:Ntry><c:Amt Ccy="CHF">1.00</c:Amt><c:CdtDbtInd>DBIT</c:CdtDbtInd><c:Sts><c:Cd>PDNG</c:Cd></c:Sts><c:ValDt><c:Dt>2024-03-03</c:Dt></c:ValDt></c:Ntry>
    </c:Rpt></c:BkToCstmrAcctRpt></c:Document>`;
    const read = readCamt(text);
    expect(read.ok && read.lines).toEqual([{ line: 1, date: "2024-03-02", amount: -7.4, description: "Bakery", payee: "Bakery" }]);
    expect(read.ok && read.skipped.map((line) => line.reason)).toEqual(["entry"]);
  });

  test("a batch part without its own amount is skipped, the other parts read", () => {
    const text = document(
      "urn:iso:std:iso:20022:tech:xsd:camt.053.001.04",
      `<BkToCstmrStmt><Stmt><Ntry><Amt>9.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><BookgDt><Dt>2024-01-01</Dt></BookgDt>
        <NtryDtls><TxDtls><Amt>9.00</Amt><CdtDbtInd>CRDT</CdtDbtInd></TxDtls><TxDtls><RmtInf><Ustrd>?</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry></Stmt></BkToCstmrStmt>`,
    );
    const read = readCamt(text);
    expect(read.ok && read.lines.map((line) => line.amount)).toEqual([9]);
    expect(read.ok && read.skipped.map((line) => line.reason)).toEqual(["amount"]);
  });

  test.each([
    { name: "an unknown version", namespace: "urn:iso:std:iso:20022:tech:xsd:camt.053.001.99", failure: "unknownCamtVersion" },
    { name: "another CAMT message", namespace: "urn:iso:std:iso:20022:tech:xsd:camt.054.001.02", failure: "unknownCamtVersion" },
    { name: "no entries", namespace: "urn:iso:std:iso:20022:tech:xsd:camt.053.001.02", failure: "noTransactions" },
  ])("$name", ({ namespace, failure }) => {
    expect(readCamt(document(namespace, "<BkToCstmrStmt><Stmt><Id>1</Id></Stmt></BkToCstmrStmt>"))).toEqual({ ok: false, failure });
  });
});
