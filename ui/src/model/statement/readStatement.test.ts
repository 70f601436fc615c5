// @vitest-environment node
import { describe, expect, test } from "vitest";
import { readStatement } from "./readStatement";
import type { ColumnMapping } from "./statement";
import { encodeSingleByte, utf8 } from "./testBytes";

const koiCsv = encodeSingleByte(
  "Дата операции;Сумма;Описание;Категория\r\n13.01.2024;-1 350,00;Оплата в кафе;Кафе\r\n14.01.2024;50 000,00;Зарплата за январь;\r\n15.01.2024;-12,34,56;Странная сумма;\r\n16.01.2024;-10,00\r\n",
  "koi8-r",
);

describe("reading a statement file", () => {
  test("a KOI8-R CSV: encoding, dialect, header and mapping guessed; bad lines skipped, the rest read", () => {
    const reading = readStatement(koiCsv);
    expect(reading).toMatchObject({
      ok: true,
      format: "csv",
      encoding: "koi8-r",
      lines: [
        { line: 2, date: "2024-01-13", amount: -1350, description: "Оплата в кафе", category: "Кафе" },
        { line: 3, date: "2024-01-14", amount: 50000, description: "Зарплата за январь" },
      ],
      skipped: [
        { line: 4, reason: "amount" },
        { line: 5, reason: "columns" },
      ],
      dateOrders: ["DMY"],
      csv: {
        delimiter: ";",
        hasHeader: true,
        header: ["Дата операции", "Сумма", "Описание", "Категория"],
        mapping: {
          dateColumn: 0,
          amountColumn: 1,
          descriptionColumn: 2,
          categoryColumn: 3,
          decimalMark: ",",
          encoding: "koi8-r",
          dateOrder: "DMY",
        },
      },
    });
    expect(reading.ok && reading.csv?.preview[0]).toEqual(["13.01.2024", "-1 350,00", "Оплата в кафе", "Кафе"]);
  });

  test("dates that read both ways are listed for the user, and the chosen order is used", () => {
    const bytes = utf8("date,amount\n05/01/2024,1\n06/02/2024,2\n");
    const guessed = readStatement(bytes);
    expect(guessed.ok && guessed.dateOrders).toEqual(["DMY", "MDY"]);
    expect(guessed.ok && guessed.lines.map((line) => line.date)).toEqual(["2024-05-01", "2024-06-02"]);
    const chosen = readStatement(bytes, { dateOrder: "DMY" });
    expect(chosen.ok && chosen.lines.map((line) => line.date)).toEqual(["2024-01-05", "2024-02-06"]);
  });

  test("a day above 12 late in the file settles the order the first rows left open", () => {
    const early = Array.from({ length: 300 }, () => "05/01/2024,1");
    const reading = readStatement(utf8(["date,amount", ...early, "25/01/2024,2"].join("\n")));
    expect(reading.ok && reading.dateOrders).toEqual(["DMY"]);
    expect(reading.ok && [reading.lines[0].date, reading.lines[300].date, reading.skipped.length]).toEqual(["2024-01-05", "2024-01-25", 0]);
  });

  test("a saved mapping is applied as it stands, with its encoding and sign flip", () => {
    const mapping: ColumnMapping = {
      id: "m1",
      name: "Card",
      headerFingerprint: "",
      delimiter: ";",
      quote: '"',
      hasHeader: true,
      encoding: "windows-1251",
      dateColumn: 0,
      amountColumn: 1,
      payeeColumn: 3,
      dateOrder: "DMY",
      decimalMark: ",",
      flipSign: true,
    };
    const bytes = encodeSingleByte("Дата;Сумма;Описание;Получатель\n05.01.2024;12,50;Кофе;Ромашка\n", "windows-1251");
    const reading = readStatement(bytes, { mapping });
    expect(reading).toMatchObject({
      ok: true,
      encoding: "windows-1251",
      lines: [{ date: "2024-01-05", amount: -12.5, description: "Ромашка", payee: "Ромашка" }],
      csv: { mapping: { id: "m1", flipSign: true } },
    });
  });

  test("a CSV whose columns cannot be guessed is shown for mapping, with no lines yet", () => {
    const reading = readStatement(utf8("when,what\nyesterday,coffee\n"));
    expect(reading).toMatchObject({ ok: true, format: "csv", lines: [], skipped: [], csv: { mapping: null, header: ["when", "what"] } });
  });

  test.each([
    {
      name: "OFX 1.x in the code page its header names",
      bytes: encodeSingleByte(
        "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nENCODING:USASCII\nCHARSET:1251\n\n<OFX><STMTTRN><DTPOSTED>20240105<TRNAMT>-5.00<FITID>1<NAME>Кафе</STMTTRN></OFX>",
        "windows-1251",
      ),
      format: "ofx",
      description: "Кафе",
    },
    {
      name: "QIF without ^ marks",
      bytes: utf8("!Type:Bank\nD01/05/2024\nT-5.00\nPBakery\nD01/06/2024\nT-6.00\nPBakery\n"),
      format: "qif",
      description: "Bakery",
    },
    {
      name: "CAMT.053",
      bytes: utf8(
        '<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.02"><BkToCstmrStmt><Stmt><Ntry><Amt>5</Amt><CdtDbtInd>DBIT</CdtDbtInd><BookgDt><Dt>2024-01-05</Dt></BookgDt><AddtlNtryInf>Bakery</AddtlNtryInf></Ntry></Stmt></BkToCstmrStmt></Document>',
      ),
      format: "camt",
      description: "Bakery",
    },
  ])("$name", ({ bytes, format, description }) => {
    const reading = readStatement(bytes);
    expect(reading).toMatchObject({ ok: true, format });
    expect(reading.ok && reading.lines[0]).toMatchObject({ date: "2024-01-05", amount: -5, description });
  });

  test.each([
    { name: "a 0-byte file", bytes: new Uint8Array(0), failure: "empty" },
    { name: "a binary file", bytes: Uint8Array.of(0x7f, 0x45, 0x4c, 0x46, 2, 1, 1, 0, 0, 0), failure: "binary" },
    { name: "an HTML page saved as .csv", bytes: utf8("<!doctype html><html><body>Statement</body></html>"), failure: "html" },
    { name: "an .xlsx", bytes: Uint8Array.of(0x50, 0x4b, 0x03, 0x04, 20, 0, 6, 0), failure: "spreadsheet" },
    { name: "XML of another kind", bytes: utf8("<?xml version='1.0'?><catalog/>"), failure: "unknownFormat" },
    { name: "plain text with no columns", bytes: utf8("Dear customer,\nyour statement follows by post.\n"), failure: "unknownFormat" },
    { name: "a CSV with only a header", bytes: utf8("date,amount,description\n"), failure: "noTransactions" },
    {
      name: "an OFX with no transactions",
      bytes: utf8("OFXHEADER:100\n\n<OFX><BANKMSGSRSV1></BANKMSGSRSV1></OFX>"),
      failure: "noTransactions",
    },
    {
      name: "a CAMT of an unknown version",
      bytes: utf8('<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.77"><BkToCstmrStmt/></Document>'),
      failure: "unknownCamtVersion",
    },
  ])("$name → $failure", ({ bytes, failure }) => {
    expect(readStatement(bytes)).toEqual({ ok: false, failure });
  });

  test("CSV parsing reports its progress in lines", () => {
    const progress: number[] = [];
    const text = "date,amount\n" + "2024-01-05,1\n".repeat(40_001);
    readStatement(utf8(text), {}, (step) => progress.push(step.linesParsed));
    expect(progress).toEqual([20_000, 40_000]);
  });
});
