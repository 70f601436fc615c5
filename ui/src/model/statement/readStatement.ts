// One entry for every statement file: bytes in, checked lines out (or the reason the whole file
// cannot be read). The import flow calls it through the Worker client; it is pure and synchronous
// so that tests and benchmarks call it directly.

import { applyMapping, guessMapping, readCsvTable, settleDateOrder, type CsvTable } from "./csv";
import { detectFormat } from "./detectFormat";
import { readCamt } from "./camt";
import { ofxHeaderEncoding, readOfx } from "./ofx";
import { readQif } from "./qif";
import type { ColumnMapping, SkippedLine, StatementFailure, StatementFormat, StatementLine } from "./statement";
import type { DateOrder } from "./statementDates";
import { decodeStatement, STATEMENT_ENCODINGS, type StatementEncoding } from "./statementText";

/** What the user chose in the flow; anything left out is detected. */
export interface StatementSettings {
  encoding?: StatementEncoding;
  delimiter?: string;
  quote?: string;
  hasHeader?: boolean;
  /** For CSV and QIF dates that read more than one way. */
  dateOrder?: DateOrder;
  /** A CSV mapping to apply (a saved one, or the user's edit of the guess) instead of guessing. */
  mapping?: ColumnMapping;
}

/** What the flow shows of a CSV file so the user can check and change its reading. */
export interface CsvDetails {
  delimiter: string;
  quote: string;
  hasHeader: boolean;
  header: string[];
  /** The first data rows as split, for the column mapping screen. */
  preview: string[][];
  /** The mapping the lines were read with; null when no date or money column could be found. */
  mapping: ColumnMapping | null;
}

export type StatementReading =
  | {
      ok: true;
      format: StatementFormat;
      encoding: StatementEncoding;
      lines: StatementLine[];
      skipped: SkippedLine[];
      /** The date orders every date fits; more than one means the user should be asked. */
      dateOrders: DateOrder[];
      csv?: CsvDetails;
    }
  | { ok: false; failure: StatementFailure };

export interface StatementProgress {
  bytesRead: number;
  totalBytes: number;
  linesParsed: number;
}

const PREVIEW_ROWS = 20;

const failure = (reason: StatementFailure): StatementReading => ({ ok: false, failure: reason });

const isEncoding = (name: string): name is StatementEncoding => (STATEMENT_ENCODINGS as readonly string[]).includes(name);

function readCsv(text: string, encoding: StatementEncoding, settings: StatementSettings, onRows: (rows: number) => void): StatementReading {
  const saved = settings.mapping;
  const table: CsvTable = readCsvTable(
    text,
    {
      delimiter: settings.delimiter ?? saved?.delimiter,
      quote: settings.quote ?? saved?.quote,
      hasHeader: settings.hasHeader ?? saved?.hasHeader,
    },
    onRows,
  );
  if (table.rows.length === 0) return failure("noTransactions");
  const details = (mapping: ColumnMapping | null): CsvDetails => ({
    delimiter: table.dialect.delimiter,
    quote: table.dialect.quote,
    hasHeader: table.hasHeader,
    header: table.header,
    preview: table.rows.slice(0, PREVIEW_ROWS).map((row) => row.fields),
    mapping,
  });
  const base = saved ?? guessMapping(table, encoding);
  if (!base) {
    // Text whose lines do not split into columns (a letter, a log) is no statement to map.
    const columns = Math.max(...table.rows.slice(0, PREVIEW_ROWS).map((row) => row.fields.length));
    if (columns < 2) return failure("unknownFormat");
    return { ok: true, format: "csv", encoding, lines: [], skipped: [], dateOrders: [], csv: details(null) };
  }
  // A saved mapping's order was the user's choice; a guessed one is checked against every date.
  const dates = settleDateOrder(table, base.dateColumn, base.dateOrder, settings.dateOrder ?? saved?.dateOrder);
  const mapping: ColumnMapping = {
    ...base,
    delimiter: table.dialect.delimiter,
    quote: table.dialect.quote,
    hasHeader: table.hasHeader,
    encoding,
    dateOrder: dates.dateOrder,
  };
  return { ok: true, format: "csv", encoding, ...applyMapping(table, mapping), dateOrders: dates.dateOrders, csv: details(mapping) };
}

/** Reads a statement file of any supported format. `onProgress` hears of the lines as they are parsed. */
export function readStatement(
  bytes: Uint8Array,
  settings: StatementSettings = {},
  onProgress?: (progress: StatementProgress) => void,
): StatementReading {
  const savedEncoding = settings.mapping && isEncoding(settings.mapping.encoding) ? settings.mapping.encoding : undefined;
  let decoded = decodeStatement(bytes, settings.encoding ?? savedEncoding);
  if (!decoded.ok) return failure(decoded.failure);
  const format = detectFormat(decoded.text);
  if (format === "unknown") return failure("unknownFormat");
  if (format === "ofx" && !settings.encoding) {
    // An OFX 1.x header names its code page, which beats any guess from the bytes.
    const named = ofxHeaderEncoding(decoded.text);
    if (named && named !== decoded.encoding) decoded = decodeStatement(bytes, named);
    if (!decoded.ok) return failure(decoded.failure);
  }
  const { text, encoding } = decoded;
  const report = (linesParsed: number) => onProgress?.({ bytesRead: bytes.length, totalBytes: bytes.length, linesParsed });
  switch (format) {
    case "csv":
      return readCsv(text, encoding, settings, report);
    case "qif": {
      const read = readQif(text, settings.dateOrder);
      return read.ok ? { ok: true, format, encoding, lines: read.lines, skipped: read.skipped, dateOrders: read.dateOrders } : read;
    }
    case "ofx":
    case "camt": {
      const read = format === "ofx" ? readOfx(text) : readCamt(text);
      // Both write dates year first, so there is nothing to ask.
      return read.ok ? { ok: true, format, encoding, lines: read.lines, skipped: read.skipped, dateOrders: ["YMD"] } : read;
    }
  }
}
