// @vitest-environment node
import { describe, expect, test } from "vitest";
import { decodeStatement, detectEncoding, MAX_STATEMENT_BYTES, type StatementEncoding } from "./statementText";
import { encodeSingleByte, encodeUtf16, utf8 } from "./testBytes";

const join = (...parts: Uint8Array[]) => Uint8Array.from(parts.flatMap((part) => [...part]));

const russian = "Дата;Сумма;Описание\n05.01.2024;-350,00;Оплата в кафе Ромашка\n06.01.2024;1200,50;Перевод от Ивана Петрова\n";
const german = "Datum;Betrag;Verwendungszweck\n05.01.2024;-12,50;Bäckerei Müller Grüße\n06.01.2024;30,00;Café Zürich\n";

describe("the encoding of a statement's bytes", () => {
  test.each<{ name: string; bytes: Uint8Array; encoding: StatementEncoding; text: string }>([
    { name: "UTF-8 without a byte order mark", bytes: utf8(russian), encoding: "utf-8", text: russian },
    {
      name: "UTF-8 with a byte order mark, which is dropped",
      bytes: join(Uint8Array.of(0xef, 0xbb, 0xbf), utf8(russian)),
      encoding: "utf-8",
      text: russian,
    },
    { name: "UTF-16 LE with its mark", bytes: encodeUtf16(russian, true, true), encoding: "utf-16le", text: russian },
    { name: "UTF-16 BE with its mark", bytes: encodeUtf16(russian, false, true), encoding: "utf-16be", text: russian },
    { name: "UTF-16 LE without a mark", bytes: encodeUtf16(german, true, false), encoding: "utf-16le", text: german },
    { name: "Windows-1251", bytes: encodeSingleByte(russian, "windows-1251"), encoding: "windows-1251", text: russian },
    { name: "KOI8-R", bytes: encodeSingleByte(russian, "koi8-r"), encoding: "koi8-r", text: russian },
    {
      name: "Windows-1251 in capitals",
      bytes: encodeSingleByte(russian.toUpperCase(), "windows-1251"),
      encoding: "windows-1251",
      text: russian.toUpperCase(),
    },
    {
      name: "KOI8-R in capitals",
      bytes: encodeSingleByte(russian.toUpperCase(), "koi8-r"),
      encoding: "koi8-r",
      text: russian.toUpperCase(),
    },
    {
      name: "Windows-1252 with accented letters between plain ones",
      bytes: encodeSingleByte(german, "windows-1252"),
      encoding: "windows-1252",
      text: german,
    },
    {
      name: "plain ASCII reads as UTF-8",
      bytes: utf8("date,amount\n2024-01-05,12\n"),
      encoding: "utf-8",
      text: "date,amount\n2024-01-05,12\n",
    },
  ])("$name", ({ bytes, encoding, text }) => {
    expect(detectEncoding(bytes).encoding).toBe(encoding);
    expect(decodeStatement(bytes)).toEqual({ ok: true, text, encoding });
  });

  test("a chosen encoding overrides the guess, and another encoding's mark is not read as text", () => {
    const bytes = join(Uint8Array.of(0xef, 0xbb, 0xbf), utf8("date,amount\n"));
    expect(decodeStatement(bytes, "windows-1252")).toEqual({ ok: true, text: "date,amount\n", encoding: "windows-1252" });
    expect(decodeStatement(encodeSingleByte(russian, "koi8-r"), "windows-1251")).toMatchObject({ ok: true, encoding: "windows-1251" });
  });

  test("single-byte letters that first appear far into the file are not replaced", () => {
    const bytes = join(
      utf8("date;amount;description\n" + "2024-01-05;-1,00;Coffee\n".repeat(4000)),
      encodeSingleByte("2024-01-06;-2,00;Оплата в кафе Ромашка\n", "windows-1251"),
    );
    const decoded = decodeStatement(bytes);
    expect(decoded).toMatchObject({ ok: true, encoding: "windows-1251" });
    expect(decoded.ok && decoded.text.endsWith("Оплата в кафе Ромашка\n")).toBe(true);
  });

  test("a multi-byte character cut at the end of the sniffed part still counts as UTF-8", () => {
    const text = "дата,сумма\n" + "2024-01-05,12,Кофе\n".repeat(5000);
    expect(detectEncoding(utf8(text)).encoding).toBe("utf-8");
  });
});

describe("files that are no text statement", () => {
  // Only the length is looked at before refusing, so a stand-in spares the test 200 MB.
  const bigZeroes = { length: MAX_STATEMENT_BYTES + 1 } as Uint8Array;
  test.each<{ name: string; bytes: Uint8Array; failure: string }>([
    { name: "a 0-byte file", bytes: new Uint8Array(0), failure: "empty" },
    { name: "only white space and a byte order mark", bytes: join(Uint8Array.of(0xef, 0xbb, 0xbf), utf8(" \r\n\t\n")), failure: "empty" },
    {
      name: "an .xlsx (a ZIP archive)",
      bytes: join(Uint8Array.of(0x50, 0x4b, 0x03, 0x04), utf8("[Content_Types].xml")),
      failure: "spreadsheet",
    },
    {
      name: "an old .xls (an OLE file)",
      bytes: Uint8Array.of(0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1, 0, 0),
      failure: "spreadsheet",
    },
    { name: "a PDF", bytes: utf8("%PDF-1.7\n%âãÏÓ\n1 0 obj\n"), failure: "binary" },
    { name: "NUL bytes", bytes: Uint8Array.of(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d), failure: "binary" },
    {
      name: "many control bytes",
      bytes: Uint8Array.from({ length: 400 }, (_, index) => (index % 10 === 0 ? 0x03 : 0x41)),
      failure: "binary",
    },
    { name: "an HTML page saved as .csv", bytes: utf8("\n<!DOCTYPE html>\n<html><head><title>Bank</title></head>"), failure: "html" },
    { name: "an HTML page without a doctype", bytes: utf8('<html lang="ru">\n<body>Выписка</body></html>'), failure: "html" },
    {
      name: "an XHTML page with an XML declaration and a comment",
      bytes: utf8('<?xml version="1.0"?>\n<!-- saved -->\n<html xmlns="http://www.w3.org/1999/xhtml">'),
      failure: "html",
    },
    { name: "a file above the size bound", bytes: bigZeroes, failure: "tooLarge" },
  ])("$name", ({ bytes, failure }) => {
    expect(decodeStatement(bytes)).toEqual({ ok: false, failure });
  });

  test("a CSV that merely mentions a tag, and a DOS end-of-file mark, are still text", () => {
    expect(decodeStatement(utf8('date,description\n2024-01-05,"<html> course"\n\x1a'))).toMatchObject({ ok: true });
  });
});
