// The import flow's own rules: which column plays which part, the source a statement's import ids are
// made from, and the user's choices on preview rows, each giving new arrays so the list redraws.

import { headerFingerprint } from "../../model/statement/csv";
import type { CsvDetails, StatementReading } from "../../model/statement/readStatement";
import type { ColumnMapping, PreviewRow } from "../../model/statement/statement";

export const COLUMN_ROLE_CHOICES = ["none", "date", "amount", "debit", "credit", "description", "payee", "category", "externalId"] as const;
export type ColumnRoleChoice = (typeof COLUMN_ROLE_CHOICES)[number];
export type ColumnRole = Exclude<ColumnRoleChoice, "none">;
type Role = ColumnRole;

const ROLE_FIELD = {
  date: "dateColumn",
  amount: "amountColumn",
  debit: "debitColumn",
  credit: "creditColumn",
  description: "descriptionColumn",
  payee: "payeeColumn",
  category: "categoryColumn",
  externalId: "externalIdColumn",
} as const satisfies Record<Role, keyof ColumnMapping>;

const ROLES = Object.keys(ROLE_FIELD) as Role[];

/** The part each column plays under a mapping, by column. */
export function columnRoles(mapping: ColumnMapping | null): Record<number, Role> {
  const roles: Record<number, Role> = {};
  if (!mapping) return roles;
  for (const role of ROLES) {
    const column = mapping[ROLE_FIELD[role]];
    if (typeof column === "number" && column >= 0) roles[column] = role;
  }
  return roles;
}

/** The roles with `column` given `role`: a role sits on one column, a column plays one role, and one amount column excludes separate money-in and money-out columns. */
export function withRole(roles: Readonly<Record<number, Role>>, column: number, role: ColumnRoleChoice): Record<number, Role> {
  const next: Record<number, Role> = { ...roles };
  delete next[column];
  for (const [other, otherRole] of Object.entries(next)) {
    const clashes =
      otherRole === role ||
      (role === "amount" && (otherRole === "debit" || otherRole === "credit")) ||
      ((role === "debit" || role === "credit") && otherRole === "amount");
    if (clashes) delete next[Number(other)];
  }
  if (role !== "none") next[column] = role;
  return next;
}

/** The mapping the roles make on top of `mapping`'s other settings; null until a date and a money column are chosen. */
export function mappingFromRoles(
  mapping: ColumnMapping | null,
  csv: Pick<CsvDetails, "header" | "delimiter" | "quote" | "hasHeader">,
  roles: Readonly<Record<number, Role>>,
  encoding: string,
): ColumnMapping | null {
  const placed = new Map(Object.entries(roles).map(([at, part]) => [part, Number(at)]));
  const date = placed.get("date");
  if (date === undefined || !(placed.has("amount") || placed.has("debit") || placed.has("credit"))) return null;
  const next: ColumnMapping = {
    id: mapping?.id ?? "",
    name: mapping?.name ?? "",
    headerFingerprint: mapping?.headerFingerprint ?? headerFingerprint(csv.header),
    delimiter: csv.delimiter,
    quote: csv.quote,
    hasHeader: csv.hasHeader,
    encoding,
    dateOrder: mapping?.dateOrder ?? "DMY",
    decimalMark: mapping?.decimalMark ?? ".",
    flipSign: mapping?.flipSign ?? false,
    dateColumn: date,
  };
  for (const role of ROLES) {
    const at = placed.get(role);
    if (role !== "date" && at !== undefined) next[ROLE_FIELD[role]] = at;
  }
  return next;
}

/**
 * What a statement's import ids are made from: the same bank's layout for CSV, else the format, so the next
 * statement of the same account gives its overlapping lines the same ids whatever the file is called.
 */
export function readingSource(reading: Extract<StatementReading, { ok: true }>): string {
  const fingerprint = reading.csv?.mapping?.headerFingerprint;
  return fingerprint ? `csv:${fingerprint}` : reading.format;
}

export function rowCounts(rows: readonly PreviewRow[]): { checked: number } {
  let checked = 0;
  for (const row of rows) if (row.checked) checked++;
  return { checked };
}

export function withRowChecked(rows: readonly PreviewRow[], index: number, checked: boolean): PreviewRow[] {
  const next = rows.slice();
  next[index] = { ...rows[index], checked };
  return next;
}

export function withRowCategory(rows: readonly PreviewRow[], index: number, categoryId: string | undefined): PreviewRow[] {
  const next = rows.slice();
  const row = { ...rows[index] };
  if (categoryId === undefined) delete row.categoryId;
  else row.categoryId = categoryId;
  next[index] = row;
  return next;
}
