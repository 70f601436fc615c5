// @vitest-environment node
import { describe, expect, test } from "vitest";
import { readMarkup } from "./markup";
import { ofxDay, ofxHeaderEncoding, readOfx } from "./ofx";

const sgmlHeader =
  "OFXHEADER:100\r\nDATA:OFXSGML\r\nVERSION:102\r\nSECURITY:NONE\r\nENCODING:USASCII\r\nCHARSET:1252\r\nCOMPRESSION:NONE\r\nOLDFILEUID:NONE\r\nNEWFILEUID:NONE\r\n\r\n";

/** A 1.x bank statement: value elements are never closed, aggregates are. */
const sgml = `${sgmlHeader}<OFX>
<SIGNONMSGSRSV1><SONRS><STATUS><CODE>0<SEVERITY>INFO</STATUS><DTSERVER>20240131120000<LANGUAGE>ENG</SONRS></SIGNONMSGSRSV1>
<BANKMSGSRSV1><STMTTRNRS><TRNUID>1<STATUS><CODE>0<SEVERITY>INFO</STATUS>
<STMTRS><CURDEF>USD<BANKACCTFROM><BANKID>000000000<ACCTID>0000<ACCTTYPE>CHECKING</BANKACCTFROM>
<BANKTRANLIST><DTSTART>20240101<DTEND>20240131
<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240105120000.000[-5:EST]<TRNAMT>-12.50<FITID>A-1<NAME>Corner Cafe<MEMO>Card 1234</STMTTRN>
<STMTTRN>
<TRNTYPE>CREDIT
<DTPOSTED>20240131235959[+3:MSK]
<TRNAMT>1,500.00
<FITID>A-2
<NAME>Salary &amp; bonus
</STMTTRN>
<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240230<TRNAMT>-1.00<FITID>A-3<NAME>Bad day</STMTTRN>
<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240110<TRNAMT>1e5<FITID>A-4<NAME>Bad amount</STMTTRN>
<STMTTRN><TRNTYPE>PAYMENT<DTUSER>20240111<TRNAMT>-40,25<FITID>A-5<PAYEE><NAME>Power Co<ADDR1>Main St</PAYEE><MEMO>Bill</STMTTRN>
</BANKTRANLIST><LEDGERBAL><BALAMT>100.00<DTASOF>20240131</LEDGERBAL></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>
`;

/** A 2.x card statement: well-formed XML, every element closed. */
const xml = `<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<?OFX OFXHEADER="200" VERSION="220" SECURITY="NONE" OLDFILEUID="NONE" NEWFILEUID="NONE"?>
<OFX>
  <CREDITCARDMSGSRSV1><CCSTMTTRNRS><TRNUID>1</TRNUID>
    <CCSTMTRS><CURDEF>EUR</CURDEF>
      <BANKTRANLIST>
        <STMTTRN>
          <TRNTYPE>POS</TRNTYPE>
          <DTPOSTED>20240105</DTPOSTED>
          <TRNAMT>-3.20</TRNAMT>
          <FITID>X1</FITID>
          <NAME>Bakery</NAME>
          <MEMO></MEMO>
        </STMTTRN>
        <STMTTRN><TRNTYPE>POS</TRNTYPE><DTPOSTED>20240106</DTPOSTED><TRNAMT>-3.20</TRNAMT><FITID>X2</FITID><NAME><![CDATA[Bakery <Main>]]></NAME></STMTTRN>
      </BANKTRANLIST>
    </CCSTMTRS>
  </CCSTMTTRNRS></CREDITCARDMSGSRSV1>
</OFX>
`;

describe("OFX statements", () => {
  test("1.x SGML: unclosed values, the statement's own day, comma amounts, PAYEE aggregates; bad entries skipped", () => {
    const read = readOfx(sgml);
    expect(read).toEqual({
      ok: true,
      lines: [
        {
          line: 1,
          date: "2024-01-05",
          amount: -12.5,
          description: "Corner Cafe",
          payee: "Corner Cafe",
          note: "Card 1234",
          externalId: "A-1",
        },
        { line: 2, date: "2024-01-31", amount: 1500, description: "Salary & bonus", payee: "Salary & bonus", externalId: "A-2" },
        { line: 5, date: "2024-01-11", amount: -40.25, description: "Power Co", payee: "Power Co", note: "Bill", externalId: "A-5" },
      ],
      skipped: [
        { line: 3, reason: "date", text: expect.stringContaining("DTPOSTED:20240230") },
        { line: 4, reason: "amount", text: expect.stringContaining("TRNAMT:1e5") },
      ],
    });
  });

  test("2.x XML: closed and empty elements, CDATA", () => {
    const read = readOfx(xml);
    expect(read.ok && read.lines).toEqual([
      { line: 1, date: "2024-01-05", amount: -3.2, description: "Bakery", payee: "Bakery", externalId: "X1" },
      { line: 2, date: "2024-01-06", amount: -3.2, description: "Bakery <Main>", payee: "Bakery <Main>", externalId: "X2" },
    ]);
  });

  test.each([
    {
      name: "no transactions",
      text: `${sgmlHeader}<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST><DTSTART>20240101<DTEND>20240131</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>`,
      failure: "noTransactions",
    },
    { name: "a header without a body", text: sgmlHeader, failure: "unknownFormat" },
  ])("$name", ({ text, failure }) => {
    expect(readOfx(text)).toEqual({ ok: false, failure });
  });

  test("an SGML value written empty does not hide the fields after it", () => {
    const read = readOfx(
      `${sgmlHeader}<OFX><STMTTRN><TRNTYPE>DEBIT<MEMO><DTPOSTED>20240105<TRNAMT>-1.00<FITID>E-1<NAME>Kiosk</STMTTRN></OFX>`,
    );
    expect(read.ok && read.lines).toEqual([
      { line: 1, date: "2024-01-05", amount: -1, description: "Kiosk", payee: "Kiosk", externalId: "E-1" },
    ]);
  });

  test("transactions left unclosed each stand alone, the last one before the list's end too", () => {
    const read = readOfx(
      `${sgmlHeader}<OFX><BANKTRANLIST><STMTTRN><DTPOSTED>20240105<TRNAMT>-1.00<FITID>U-1<NAME>One` +
        `<STMTTRN><DTPOSTED>20240106<TRNAMT>-2.00<FITID>U-2` +
        `<STMTTRN><DTPOSTED>20240107<TRNAMT>3.00<FITID>U-3<NAME>Three</BANKTRANLIST></OFX>`,
    );
    expect(read.ok && read.lines.map(({ externalId, amount, description }) => ({ externalId, amount, description }))).toEqual([
      { externalId: "U-1", amount: -1, description: "One" },
      { externalId: "U-2", amount: -2, description: "" },
      { externalId: "U-3", amount: 3, description: "Three" },
    ]);
  });

  test("a file cut short still yields the transactions it holds", () => {
    const read = readOfx(sgml.slice(0, sgml.indexOf("<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240230")));
    expect(read.ok && read.lines.map((line) => line.externalId)).toEqual(["A-1", "A-2"]);
  });
});

describe("OFX dates", () => {
  test.each([
    ["20240105", "2024-01-05"],
    ["20240105120000", "2024-01-05"],
    ["20240105120000.000[-5:EST]", "2024-01-05"],
    ["20240105233000[+3:MSK]", "2024-01-05"],
    ["202401052359", "2024-01-05"],
    ["20240229", "2024-02-29"],
    ["20230229", null],
    ["20241301", null],
    ["2024-01-05", null],
    ["", null],
  ])("%s → %s", (text, day) => {
    expect(ofxDay(text)).toBe(day);
  });
});

describe("the code page an OFX 1.x header names", () => {
  test.each([
    ["ENCODING:USASCII\nCHARSET:1251\n", "windows-1251"],
    ["ENCODING:USASCII\nCHARSET:1252\n", "windows-1252"],
    ["ENCODING:USASCII\nCHARSET:ISO-8859-1\n", "windows-1252"],
    ["ENCODING:UTF-8\nCHARSET:1251\n", null],
    ["ENCODING:USASCII\nCHARSET:NONE\n", null],
    ["ENCODING:USASCII\nCHARSET:437\n", null],
  ])("%j → %s", (lines, encoding) => {
    expect(ofxHeaderEncoding(`OFXHEADER:100\nDATA:OFXSGML\n${lines}\n<OFX>`)).toBe(encoding);
  });
});

describe("the tagged-text reader", () => {
  test("an end tag closes what was opened inside it, a stray end tag is ignored, entities are decoded", () => {
    const root = readMarkup("<A><B><C>one<D>two &lt;3&#x21;</B></X><E a='1' b=\"x&amp;y\"/>tail<F>v</F></A>");
    const shape = (element: ReturnType<typeof readMarkup>): unknown => ({
      name: element.name,
      ...(element.text && { text: element.text }),
      ...(Object.keys(element.attributes).length > 0 && { attributes: element.attributes }),
      ...(element.children.length > 0 && { children: element.children.map(shape) }),
    });
    expect(shape(root)).toEqual({
      name: "",
      children: [
        {
          name: "A",
          children: [
            {
              name: "B",
              children: [
                { name: "C", text: "one" },
                { name: "D", text: "two <3!" },
              ],
            },
            { name: "E", attributes: { a: "1", b: "x&y" } },
            { name: "F", text: "v" },
          ],
        },
      ],
    });
  });
});
