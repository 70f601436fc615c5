// Delimited statements: the dialect (delimiter, quote, header row), the rows (RFC 4180 quoting:
// quoted delimiters and line breaks, doubled quotes), a guess of which column holds what, and the
// rows turned into statement lines through a column mapping. Every step is one pass over the text
// or the rows, so a file of half a million lines costs no more than reading it.

import { guessDecimalMark, parseAmount } from "./amounts";
import type { ColumnMapping, SkippedLine, StatementLine } from "./statement";
import { fittingDateOrders, parseStatementDate, preferredDateOrder, type DateOrder } from "./statementDates";

export interface CsvDialect {
  delimiter: string;
  quote: string;
}

export interface CsvRow {
  /** 1-based line of the file where the row starts. */
  line: number;
  fields: string[];
}

/** A file's rows split into the header (empty when there is none) and the data rows. */
export interface CsvTable {
  dialect: CsvDialect;
  hasHeader: boolean;
  header: string[];
  rows: CsvRow[];
}

export const CSV_DELIMITERS = [",", ";", "\t", "|"] as const;

/** Rows between two progress reports. */
const PROGRESS_ROWS = 20_000;
/** Rows the dialect, header and column guesses look at. */
const SAMPLE_ROWS = 200;
/** Characters of a skipped row kept for the message. */
const SKIPPED_TEXT_CHARS = 160;

const LF = 10;
const CR = 13;

/**
 * The rows of a delimited text. Blank lines are left out. A quote that never closes is taken as an
 * ordinary character, so the rest of the file is not swallowed into one field.
 */
export function parseCsv(text: string, dialect: CsvDialect, onProgress?: (rows: number) => void, maxRows = Infinity): CsvRow[] {
  const delimiter = dialect.delimiter.charCodeAt(0);
  const quote = dialect.quote.charCodeAt(0);
  const rows: CsvRow[] = [];
  const length = text.length;
  const add = (row: CsvRow) => {
    rows.push(row);
    if (onProgress && rows.length % PROGRESS_ROWS === 0) onProgress(rows.length);
  };
  // Most lines hold no quote: those are split by the engine's own search, the rest character by
  // character. Old Mac line ends (a lone CR) always take the slow way.
  const quickLines = !/\r(?!\n)/.test(text);
  let nextQuote = -1;
  let index = 0;
  let line = 1;
  while (index < length && rows.length < maxRows) {
    if (quickLines) {
      let lineEnd = text.indexOf("\n", index);
      if (lineEnd < 0) lineEnd = length;
      if (nextQuote !== Infinity && nextQuote < index) {
        nextQuote = text.indexOf(dialect.quote, index);
        if (nextQuote < 0) nextQuote = Infinity;
      }
      if (nextQuote > lineEnd) {
        const contentEnd = lineEnd > index && text.charCodeAt(lineEnd - 1) === CR ? lineEnd - 1 : lineEnd;
        if (contentEnd > index) add({ line, fields: text.slice(index, contentEnd).split(dialect.delimiter) });
        index = lineEnd + 1;
        line++;
        continue;
      }
    }
    const startLine = line;
    const fields: string[] = [];
    for (;;) {
      let value: string | null = null;
      if (text.charCodeAt(index) === quote) {
        let cursor = index + 1;
        let quoted = "";
        for (;;) {
          const close = text.indexOf(dialect.quote, cursor);
          if (close < 0) break;
          quoted += text.slice(cursor, close);
          if (text.charCodeAt(close + 1) === quote) {
            quoted += dialect.quote;
            cursor = close + 2;
            continue;
          }
          cursor = close + 1;
          value = quoted;
          break;
        }
        if (value !== null) {
          line += lineBreaks(text, index, cursor);
          index = cursor;
        }
      }
      // Unquoted text, or what follows a closing quote before the delimiter (kept as it stands).
      let end = index;
      for (;;) {
        const code = text.charCodeAt(end);
        if (end >= length || code === delimiter || code === LF || code === CR) break;
        end++;
      }
      value = value === null ? text.slice(index, end) : value + text.slice(index, end);
      fields.push(value);
      index = end;
      if (index >= length) break;
      const code = text.charCodeAt(index);
      index++;
      if (code === delimiter) continue;
      if (code === CR && text.charCodeAt(index) === LF) index++;
      line++;
      break;
    }
    if (fields.length > 1 || fields[0] !== "") add({ line: startLine, fields });
  }
  return rows;
}

function lineBreaks(text: string, from: number, to: number): number {
  let count = 0;
  for (let index = from; index < to; index++) {
    const code = text.charCodeAt(index);
    if (code === LF || (code === CR && text.charCodeAt(index + 1) !== LF)) count++;
  }
  return count;
}

/** The text's start cut at a line break, for guessing. */
function sampleOf(text: string): string {
  const head = text.slice(0, 64 * 1024);
  const lastBreak = head.lastIndexOf("\n");
  return head.length < text.length && lastBreak > 0 ? head.slice(0, lastBreak) : head;
}

/**
 * The delimiter that splits the most sample rows into the same number (two or more) of fields, and
 * the quote: the double quote unless single quotes plainly wrap the fields instead.
 */
export function detectDialect(text: string): CsvDialect {
  const sample = sampleOf(text);
  const doubleQuoted = (sample.match(/(^|[,;\t|])"/gm) ?? []).length;
  const singleQuoted = (sample.match(/(^|[,;\t|])'[^'\r\n]*'(?=[,;\t|\r\n]|$)/gm) ?? []).length;
  const quote = singleQuoted > doubleQuoted ? "'" : '"';
  let best: { delimiter: string; share: number; fields: number } | null = null;
  for (const delimiter of CSV_DELIMITERS) {
    const rows = parseCsv(sample, { delimiter, quote }, undefined, SAMPLE_ROWS);
    const fields = usualFieldCount(rows);
    if (fields < 2) continue;
    const share = rows.filter((row) => row.fields.length === fields).length / rows.length;
    if (!best || share > best.share || (share === best.share && fields > best.fields)) best = { delimiter, share, fields };
  }
  return { delimiter: best?.delimiter ?? ",", quote };
}

const looksLikeDate = (text: string) => fittingDateOrders([text]).length > 0;
const looksLikeAmount = (text: string) => /\d/.test(text) && (parseAmount(text, ".") !== null || parseAmount(text, ",") !== null);

/** A first row is a header when none of its fields reads as a date or a number. */
function looksLikeHeader(fields: readonly string[]): boolean {
  return !fields.some((field) => looksLikeDate(field) || looksLikeAmount(field));
}

/** The field count most rows share (the larger on a tie). */
function usualFieldCount(rows: readonly CsvRow[]): number {
  const counts = new Map<number, number>();
  for (const row of rows) counts.set(row.fields.length, (counts.get(row.fields.length) ?? 0) + 1);
  let usual = 0;
  let times = 0;
  for (const [count, seen] of counts) if (seen > times || (seen === times && count > usual)) [usual, times] = [count, seen];
  return usual;
}

/** A spreadsheet program's first line naming the delimiter, as in "sep=;". */
const SEPARATOR_LINE = /^sep=([^\r\n])\r?\n/i;

/**
 * The file's rows with its dialect and header, detected unless given. Lines before the table that
 * have fewer fields than its rows and no date (an account name, a title) are passed over, as is a
 * "sep=" line.
 */
export function readCsvTable(
  text: string,
  given: Partial<CsvDialect> & { hasHeader?: boolean } = {},
  onProgress?: (rows: number) => void,
): CsvTable {
  const separatorLine = SEPARATOR_LINE.exec(text);
  const detected = given.delimiter && given.quote ? null : detectDialect(separatorLine ? text.slice(separatorLine[0].length) : text);
  const dialect = {
    delimiter: given.delimiter ?? separatorLine?.[1] ?? detected!.delimiter,
    quote: given.quote ?? detected!.quote,
  };
  let rows = parseCsv(text, dialect, onProgress);
  if (separatorLine && rows[0]?.line === 1) rows = rows.slice(1);
  const usual = usualFieldCount(rows.slice(0, SAMPLE_ROWS));
  const tableStart = rows.findIndex((row) => row.fields.length >= usual);
  // A short line with a date is a transaction missing columns: it stays, to be listed as skipped.
  const preamble = rows.slice(0, Math.max(tableStart, 0));
  if (preamble.length > 0 && !preamble.some((row) => row.fields.some(looksLikeDate))) rows = rows.slice(tableStart);
  const hasHeader = given.hasHeader ?? (rows.length > 0 && looksLikeHeader(rows[0].fields));
  return hasHeader
    ? { dialect, hasHeader, header: rows[0]?.fields.map((name) => name.trim()) ?? [], rows: rows.slice(1) }
    : { dialect, hasHeader, header: [], rows };
}

export type ColumnRole = "date" | "debit" | "credit" | "amount" | "category" | "externalId" | "payee" | "description";

/** Header words of English and Russian bank exports, tried in this order for each column. */
const HEADER_WORDS: ReadonlyArray<[ColumnRole, RegExp]> = [
  ["date", /\bdate\b|\bdatum\b|\bposted\b|\bbooked\b|^when$|дата/],
  ["debit", /\bdebit\b|\bwithdrawals?\b|\bpaid out\b|\bmoney out\b|\boutflow\b|\bspent\b|дебет|расход|списани/],
  ["credit", /\bcredit\b|\bdeposits?\b|\bpaid in\b|\bmoney in\b|\binflow\b|\breceived\b|кредит|приход|поступлени|зачислени/],
  ["amount", /\bamount\b|\bsum\b|\bvalue\b|\btotal\b|сумма/],
  ["category", /\bcategory\b|категория/],
  ["externalId", /^id$|\bid\b|\bfitid\b|\breference\b|\bref\b|transaction number|номер|идентификатор|^№/],
  [
    "payee",
    /\bpayee\b|\bmerchant\b|\bcounterpart|\bbeneficiary\b|\brecipient\b|\bname\b|получатель|контрагент|плательщик|корреспондент|наименование/,
  ],
  [
    "description",
    /\bdescription\b|\bdetails\b|\bmemo\b|\bnarrative\b|\bpurpose\b|\bparticulars\b|\bnotes?\b|\bcomment|описание|назначение|комментарий|детали|примечание/,
  ],
];

const normalHeader = (name: string) => name.trim().toLowerCase().replace(/\s+/g, " ");

/** Which column each role's header names, each column and each role taken once, first match first. */
export function rolesFromHeader(header: readonly string[]): Partial<Record<ColumnRole, number>> {
  const roles: Partial<Record<ColumnRole, number>> = {};
  header.forEach((name, column) => {
    const text = normalHeader(name);
    const role = HEADER_WORDS.find(([candidate, words]) => roles[candidate] === undefined && words.test(text))?.[0];
    if (role) roles[role] = column;
  });
  return roles;
}

const columnValues = (rows: readonly CsvRow[], column: number) => rows.map((row) => row.fields[column] ?? "");
const filled = (values: readonly string[]) => values.filter((value) => value.trim() !== "");

/** Most of a column's filled values pass `test`, and it has some. */
function mostly(values: readonly string[], test: (value: string) => boolean): boolean {
  const present = filled(values);
  return present.length > 0 && present.filter(test).length >= present.length * 0.9;
}

/** An id column is only worth keeping when it tells every line apart; a repeated "id" would merge lines. */
function identifiesEveryRow(values: readonly string[]): boolean {
  const present = filled(values);
  return present.length === values.length && new Set(present).size === present.length;
}

/** Roles for the columns the header did not name, read from their values. */
function rolesFromValues(rows: readonly CsvRow[], columns: number, roles: Partial<Record<ColumnRole, number>>) {
  const taken = () => new Set(Object.values(roles));
  const free = () => Array.from({ length: columns }, (_, column) => column).filter((column) => !taken().has(column));
  if (roles.date === undefined) roles.date = free().find((column) => mostly(columnValues(rows, column), looksLikeDate));
  if (roles.amount === undefined && roles.debit === undefined && roles.credit === undefined) {
    const numeric = free().filter((column) => mostly(columnValues(rows, column), looksLikeAmount));
    // A column with a sign or a decimal mark is a money column; a bare count is less likely one.
    roles.amount = numeric.find((column) => columnValues(rows, column).some((value) => /[-−(.,]/.test(value))) ?? numeric[0];
  }
  if (roles.description === undefined) {
    const averageLength = (column: number) => columnValues(rows, column).join("").length / Math.max(rows.length, 1);
    const textColumns = free().filter((column) => !mostly(columnValues(rows, column), looksLikeAmount));
    roles.description = textColumns.sort((a, b) => averageLength(b) - averageLength(a))[0];
  }
}

/**
 * A mapping guessed from the header words and the values, or null when no date or no money column
 * can be found (the user then maps the columns). Its date order is the one the first rows' dates
 * fit; `settleDateOrder` checks it against the whole column.
 */
export function guessMapping(table: CsvTable, encoding: string): ColumnMapping | null {
  const sample = table.rows.slice(0, SAMPLE_ROWS);
  const columns = Math.max(table.header.length, ...sample.map((row) => row.fields.length));
  const roles = rolesFromHeader(table.header);
  rolesFromValues(sample, columns, roles);
  if (roles.externalId !== undefined && !identifiesEveryRow(columnValues(table.rows, roles.externalId))) delete roles.externalId;
  const hasMoney = roles.amount !== undefined || roles.debit !== undefined || roles.credit !== undefined;
  if (roles.date === undefined || !hasMoney) return null;
  const dateValues = columnValues(sample, roles.date);
  const dateOrder = preferredDateOrder(fittingDateOrders(dateValues), filled(dateValues)[0] ?? "");
  if (!dateOrder) return null;
  const moneyColumns = roles.amount !== undefined ? [roles.amount] : [roles.debit, roles.credit];
  const moneyValues = moneyColumns.flatMap((column) => (column === undefined ? [] : columnValues(table.rows, column)));
  return {
    id: "",
    name: table.header.join(", "),
    headerFingerprint: table.hasHeader ? headerFingerprint(table.header) : "",
    delimiter: table.dialect.delimiter,
    quote: table.dialect.quote,
    hasHeader: table.hasHeader,
    encoding,
    dateColumn: roles.date,
    ...(roles.amount !== undefined ? { amountColumn: roles.amount } : { debitColumn: roles.debit, creditColumn: roles.credit }),
    descriptionColumn: roles.description,
    payeeColumn: roles.payee,
    categoryColumn: roles.category,
    externalIdColumn: roles.externalId,
    dateOrder,
    decimalMark: guessDecimalMark(moneyValues),
    flipSign: false,
  };
}

/**
 * The date orders the whole date column fits, and the order to read with: `chosen` when the user
 * chose one, else the guess when it fits, else the usual one among those that fit (the first rows
 * may have had no day above 12 where later ones do).
 */
export function settleDateOrder(
  table: CsvTable,
  dateColumn: number,
  guess: DateOrder,
  chosen?: DateOrder,
): { dateOrders: DateOrder[]; dateOrder: DateOrder } {
  const values = columnValues(table.rows, dateColumn);
  const dateOrders = fittingDateOrders(values);
  if (chosen) return { dateOrders, dateOrder: chosen };
  if (dateOrders.includes(guess) || dateOrders.length === 0) return { dateOrders, dateOrder: guess };
  return { dateOrders, dateOrder: preferredDateOrder(dateOrders, filled(values)[0] ?? "") ?? guess };
}

/**
 * The same text for the same header row, whatever its spacing or letter case: the key under which a
 * bank's mapping is found again. FNV-1a over the UTF-8 bytes, twice with different offsets.
 */
export function headerFingerprint(header: readonly string[]): string {
  const bytes = new TextEncoder().encode(header.map(normalHeader).join("\u001f"));
  const hash = (offset: number) => {
    let value = offset;
    for (const byte of bytes) value = Math.imul(value ^ byte, 0x01000193) >>> 0;
    return value.toString(16).padStart(8, "0");
  };
  return hash(0x811c9dc5) + hash(0x050c5d1f);
}

/** The signed amount of a row: one amount column, or credit minus debit whichever way they are written. */
function rowAmount(fields: readonly string[], mapping: ColumnMapping): number | null {
  const read = (column: number | undefined) => {
    const text = column === undefined ? "" : (fields[column] ?? "").trim();
    return text === "" ? 0 : parseAmount(text, mapping.decimalMark);
  };
  let amount: number | null;
  if (mapping.amountColumn !== undefined) {
    amount = (fields[mapping.amountColumn] ?? "").trim() === "" ? null : read(mapping.amountColumn);
  } else {
    const debit = read(mapping.debitColumn);
    const credit = read(mapping.creditColumn);
    amount = debit === null || credit === null ? null : Math.round((Math.abs(credit) - Math.abs(debit)) * 1e6) / 1e6;
  }
  if (amount === null || amount === 0) return null;
  return mapping.flipSign ? -amount : amount;
}

const mappedColumns = (mapping: ColumnMapping) =>
  [
    mapping.dateColumn,
    mapping.amountColumn,
    mapping.debitColumn,
    mapping.creditColumn,
    mapping.descriptionColumn,
    mapping.payeeColumn,
    mapping.categoryColumn,
    mapping.externalIdColumn,
  ].filter((column): column is number => column !== undefined);

/**
 * The table's rows as statement lines through a mapping. A row shorter than the header (its named
 * columns) or than the mapping needs, a date that is no real day in the mapping's order, or an amount
 * that is not one number is skipped with its line and reason; the other rows are read.
 */
export function applyMapping(table: CsvTable, mapping: ColumnMapping): { lines: StatementLine[]; skipped: SkippedLine[] } {
  let namedColumns = table.header.length;
  while (namedColumns > 0 && table.header[namedColumns - 1] === "") namedColumns--;
  const needed = Math.max(namedColumns, ...mappedColumns(mapping).map((column) => column + 1));
  const lines: StatementLine[] = [];
  const skipped: SkippedLine[] = [];
  const text = (fields: readonly string[], column: number | undefined) => (column === undefined ? "" : (fields[column] ?? "").trim());
  for (const { line, fields } of table.rows) {
    const skip = (reason: SkippedLine["reason"]) =>
      skipped.push({ line, reason, text: fields.join(table.dialect.delimiter).slice(0, SKIPPED_TEXT_CHARS) });
    if (fields.length < needed) {
      skip("columns");
      continue;
    }
    const date = parseStatementDate(text(fields, mapping.dateColumn), mapping.dateOrder);
    if (date === null) {
      skip("date");
      continue;
    }
    const amount = rowAmount(fields, mapping);
    if (amount === null) {
      skip("amount");
      continue;
    }
    const payee = text(fields, mapping.payeeColumn);
    const category = text(fields, mapping.categoryColumn);
    const externalId = text(fields, mapping.externalIdColumn);
    lines.push({
      line,
      date,
      amount,
      description: text(fields, mapping.descriptionColumn) || payee,
      ...(payee && { payee }),
      ...(category && { category }),
      ...(externalId && { externalId }),
    });
  }
  return { lines, skipped };
}
