// What a bank statement turns into, whatever its format: the readers (csv, ofx, qif, camt) produce it,
// the matcher and the category rules read it, the import flow shows it and hands the chosen rows to the store.

export type StatementFormat = "csv" | "ofx" | "qif" | "camt";

/** One money movement a statement lists, already checked: a valid date and a finite, non-zero amount. */
export interface StatementLine {
  /** 1-based line (CSV, QIF) or entry (OFX, CAMT) number in the file, for messages. */
  line: number;
  /** Date key YYYY-MM-DD, in the statement's own calendar day (no time zone shift). */
  date: string;
  /** Signed, in major units: negative for money going out. */
  amount: number;
  description: string;
  payee?: string;
  /** The category name the file itself gives (QIF `L`, a mapped CSV column). */
  category?: string;
  /** The bank's own id for the line (FITID, AcctSvcrRef/NtryRef, a mapped CSV column). */
  externalId?: string;
  /** Extra text kept with the transaction, e.g. a QIF split's lines. */
  note?: string;
}

/** Why a line was left out; the flow shows it with the line number. */
export type SkipReason = "date" | "ambiguousDate" | "amount" | "columns" | "entry";

export interface SkippedLine {
  line: number;
  reason: SkipReason;
  /** The raw text (cut short) so the user can recognise the line. */
  text: string;
}

/** Why a whole file cannot be read; nothing is imported and the flow says which. */
export type StatementFailure =
  "empty" | "binary" | "html" | "spreadsheet" | "unknownFormat" | "noTransactions" | "unknownCamtVersion" | "tooLarge";

/** A category rule: the first rule, in list order, that a line meets gives it its category. */
export interface StatementRule {
  id: string;
  /** Which text of the line is tested: the description, the payee, or either. */
  field: "description" | "payee" | "any";
  match: "contains" | "equals" | "pattern";
  /** Compared case-insensitively; for "pattern", a regular expression source. */
  text: string;
  /** Absent: any sign. */
  sign?: "income" | "expense";
  /** Absolute amount bounds, inclusive; absent means open. */
  minAmount?: number;
  maxAmount?: number;
  categoryId: string;
  /** Position in the list; lower first. */
  order: number;
  updatedAt?: number;
  deviceId?: string;
}

/** Which column holds what in one bank's CSV; kept per source and offered again for the same header. */
export interface ColumnMapping {
  id: string;
  /** The name the user gave, or the header row itself when none was given. */
  name: string;
  /** Fingerprint of the normalised header row, so the next file from the same bank finds its mapping. */
  headerFingerprint: string;
  delimiter: string;
  quote: string;
  hasHeader: boolean;
  encoding: string;
  dateColumn: number;
  /** One amount column, or separate debit and credit columns. */
  amountColumn?: number;
  debitColumn?: number;
  creditColumn?: number;
  descriptionColumn?: number;
  payeeColumn?: number;
  categoryColumn?: number;
  externalIdColumn?: number;
  /** How dates read: "DMY", "MDY" or "YMD". */
  dateOrder: "DMY" | "MDY" | "YMD";
  /** Decimal mark of the amounts: "," or ".". */
  decimalMark: "," | ".";
  flipSign: boolean;
  updatedAt?: number;
  deviceId?: string;
}

/** How a statement line stands against what the document already holds. */
export type LineState = "new" | "exact" | "possible";

/** One row of the preview: the line, its identity, its state and the category it will get. */
export interface PreviewRow {
  line: StatementLine;
  /** The import identity the transaction will keep (bank id, else a digest; see importIdentity). */
  importId: string;
  state: LineState;
  /** The existing transaction it equals or resembles. */
  matchId?: string;
  /** From the rules, else the file's own category name matched to a category; absent: none yet. */
  categoryId?: string;
  /** Checked rows are imported: new rows start checked, exact matches unchecked, possible ones the user's call. */
  checked: boolean;
}
