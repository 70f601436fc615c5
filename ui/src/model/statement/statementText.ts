// A statement file's bytes as text: which encoding it is in, and whether it is a text statement at all.
// Banks still write single-byte Cyrillic and Western files, so a file that is not valid UTF-8 is read
// in the single-byte encoding whose letters look most like real words.

import type { StatementFailure } from "./statement";

export type StatementEncoding = "utf-8" | "utf-16le" | "utf-16be" | "windows-1251" | "koi8-r" | "windows-1252";

export const STATEMENT_ENCODINGS: readonly StatementEncoding[] = [
  "utf-8",
  "utf-16le",
  "utf-16be",
  "windows-1251",
  "koi8-r",
  "windows-1252",
];

/** Files above this are refused before decoding: a decade of daily statements is far smaller. */
export const MAX_STATEMENT_BYTES = 200 * 1024 * 1024;

/** How much of the file's start the sniffing looks at; enough for a header and many lines. */
const SAMPLE_BYTES = 64 * 1024;

export type StatementText = { ok: true; text: string; encoding: StatementEncoding } | { ok: false; failure: StatementFailure };

const startsWith = (bytes: Uint8Array, prefix: readonly number[]) =>
  bytes.length >= prefix.length && prefix.every((byte, index) => bytes[index] === byte);

const UTF8_BOM = [0xef, 0xbb, 0xbf];
const UTF16LE_BOM = [0xff, 0xfe];
const UTF16BE_BOM = [0xfe, 0xff];
/** .xlsx and .ods are ZIP archives; old .xls is an OLE compound file. */
const ZIP_MAGIC = [0x50, 0x4b, 0x03, 0x04];
const OLE_MAGIC = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1];
const PDF_MAGIC = [0x25, 0x50, 0x44, 0x46, 0x2d];

/** UTF-16 without a byte order mark shows as a NUL in every other byte of Latin text. */
function utf16WithoutBom(sample: Uint8Array): StatementEncoding | null {
  if (sample.length < 4) return null;
  let evenNul = 0;
  let oddNul = 0;
  for (let index = 0; index + 1 < sample.length; index += 2) {
    if (sample[index] === 0) evenNul++;
    if (sample[index + 1] === 0) oddNul++;
  }
  const pairs = Math.floor(sample.length / 2);
  if (oddNul > pairs * 0.4 && evenNul < pairs * 0.05) return "utf-16le";
  if (evenNul > pairs * 0.4 && oddNul < pairs * 0.05) return "utf-16be";
  return null;
}

/** NUL bytes or many control bytes (other than tab, line ends, form feed and a DOS end-of-file mark). */
function looksBinary(sample: Uint8Array): boolean {
  let control = 0;
  for (const byte of sample) {
    if (byte === 0) return true;
    if (byte < 0x20 && byte !== 0x09 && byte !== 0x0a && byte !== 0x0d && byte !== 0x0c && byte !== 0x1a) control++;
  }
  return control > sample.length * 0.01;
}

/** Rough share of each Russian letter in ordinary text, per thousand letters. */
const RUSSIAN_LETTER_SHARE: Readonly<Record<string, number>> = {
  о: 110,
  е: 85,
  а: 80,
  и: 74,
  н: 67,
  т: 63,
  с: 55,
  р: 47,
  в: 45,
  л: 44,
  к: 35,
  м: 32,
  д: 30,
  п: 28,
  у: 26,
  я: 20,
  ы: 19,
  ь: 17,
  г: 17,
  з: 16,
  б: 16,
  ч: 14,
  й: 12,
  х: 10,
  ж: 9,
  ш: 7,
  ю: 6,
  ц: 5,
  щ: 4,
  э: 3,
  ф: 3,
  ъ: 1,
  ё: 1,
};

function russianScore(text: string): number {
  let score = 0;
  for (const char of text.toLowerCase()) score += RUSSIAN_LETTER_SHARE[char] ?? 0;
  return score;
}

const isHighLetterByte = (byte: number | undefined) => byte !== undefined && byte >= 0xc0;

/**
 * Cyrillic words are runs of bytes from 0xC0 up in both Cyrillic code pages, while Western text has
 * an accented letter here and there between ASCII letters; so when most high letters sit next to
 * another, the text is Cyrillic, and the code page whose decoding reads more like Russian wins.
 */
function singleByteEncoding(sample: Uint8Array): StatementEncoding {
  let high = 0;
  let inRuns = 0;
  for (let index = 0; index < sample.length; index++) {
    if (!isHighLetterByte(sample[index])) continue;
    high++;
    if (isHighLetterByte(sample[index - 1]) || isHighLetterByte(sample[index + 1])) inRuns++;
  }
  if (high === 0 || inRuns < high * 0.5) return "windows-1252";
  const asWindows = russianScore(new TextDecoder("windows-1251").decode(sample));
  const asKoi = russianScore(new TextDecoder("koi8-r").decode(sample));
  return asKoi > asWindows ? "koi8-r" : "windows-1251";
}

/** The encoding the bytes are most likely in, and how many bytes of byte order mark to skip. */
export function detectEncoding(bytes: Uint8Array): { encoding: StatementEncoding; bomLength: number } {
  if (startsWith(bytes, UTF8_BOM)) return { encoding: "utf-8", bomLength: 3 };
  if (startsWith(bytes, UTF16LE_BOM)) return { encoding: "utf-16le", bomLength: 2 };
  if (startsWith(bytes, UTF16BE_BOM)) return { encoding: "utf-16be", bomLength: 2 };
  const sample = bytes.subarray(0, SAMPLE_BYTES);
  const utf16 = utf16WithoutBom(sample);
  if (utf16) return { encoding: utf16, bomLength: 0 };
  try {
    // A cut in the middle of a character at the sample's end is not a sign of another encoding.
    new TextDecoder("utf-8", { fatal: true }).decode(sample, { stream: bytes.length > SAMPLE_BYTES });
    return { encoding: "utf-8", bomLength: 0 };
  } catch {
    return { encoding: singleByteEncoding(sample), bomLength: 0 };
  }
}

/** An HTML page (a bank's web page saved under a statement's name) starts with its doctype or html tag. */
function looksLikeHtml(text: string): boolean {
  const start = text
    .slice(0, 4096)
    .replace(/^\s*(<\?xml[^>]*\?>\s*)?(<!--[\s\S]*?-->\s*)*/, "")
    .toLowerCase();
  return /^<!doctype\s+html|^<html[\s>]|^<head[\s>]|^<body[\s>]/.test(start);
}

/** Decodes a statement file, or says why it cannot be one. `encoding` overrides detection. */
export function decodeStatement(bytes: Uint8Array, encoding?: StatementEncoding): StatementText {
  if (bytes.length > MAX_STATEMENT_BYTES) return { ok: false, failure: "tooLarge" };
  if (bytes.length === 0) return { ok: false, failure: "empty" };
  if (startsWith(bytes, ZIP_MAGIC) || startsWith(bytes, OLE_MAGIC)) return { ok: false, failure: "spreadsheet" };
  if (startsWith(bytes, PDF_MAGIC)) return { ok: false, failure: "binary" };
  const detected = detectEncoding(bytes);
  const chosen = encoding ?? detected.encoding;
  const isUtf16 = chosen === "utf-16le" || chosen === "utf-16be";
  if (!isUtf16 && looksBinary(bytes.subarray(0, SAMPLE_BYTES))) return { ok: false, failure: "binary" };
  const decoded = encoding ? decodeAs(bytes, encoding, detected) : decodeDetected(bytes, detected);
  if (!/\S/.test(decoded.text)) return { ok: false, failure: "empty" };
  if (looksLikeHtml(decoded.text)) return { ok: false, failure: "html" };
  return { ok: true, ...decoded };
}

function decodeAs(bytes: Uint8Array, encoding: StatementEncoding, detected: { encoding: StatementEncoding; bomLength: number }) {
  // The decoder drops a byte order mark of its own encoding; one of another encoding is skipped here.
  const body = encoding === detected.encoding ? bytes : bytes.subarray(detected.bomLength);
  return { text: new TextDecoder(encoding).decode(body), encoding };
}

/**
 * UTF-8 without a mark was judged from the file's start only; a file whose first letters beyond
 * ASCII come later must not have them replaced, so the whole file is checked as it is decoded and,
 * failing that, judged again from where those letters begin.
 */
function decodeDetected(bytes: Uint8Array, detected: { encoding: StatementEncoding; bomLength: number }) {
  if (detected.encoding !== "utf-8" || detected.bomLength > 0) return decodeAs(bytes, detected.encoding, detected);
  try {
    return { text: new TextDecoder("utf-8", { fatal: true }).decode(bytes), encoding: detected.encoding };
  } catch {
    const firstHigh = bytes.findIndex((byte) => byte >= 0x80);
    const encoding = singleByteEncoding(bytes.subarray(Math.max(firstHigh - 1, 0), firstHigh + SAMPLE_BYTES));
    return { text: new TextDecoder(encoding).decode(bytes), encoding };
  }
}
