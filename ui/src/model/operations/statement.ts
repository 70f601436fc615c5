// Statement import as document changes: the chosen preview rows become transactions in one change with one
// journal entry; an import is taken back as a whole; category rules and saved column mappings are edited.

import type { Transaction, ZembraDocument } from "../document";
import { ID_PREFIXES } from "../document";
import type { ColumnMapping, PreviewRow, StatementRule } from "../statement/statement";
import { DESCRIPTION_SEPARATOR, withJournal, type Moment } from "./journal";

/** Longest description a transaction keeps, as the editor allows. */
export const DESCRIPTION_MAX_LENGTH = 500;
const NOTE_SEPARATOR = " \u2014 ";

/** What the last import added, so it can be taken back as a whole. */
export interface ImportedBatch {
  /** Also the journal entry's entity id. */
  id: string;
  transactionIds: string[];
}

function importedTransaction(row: PreviewRow, moment: Moment, index: number): Transaction {
  const { line } = row;
  const text = [line.description || line.payee || "", line.note ?? ""].filter(Boolean).join(NOTE_SEPARATOR);
  return {
    // One millisecond apart on the clock the id is made from would not be enough for 100 000 rows: a counter is.
    id: `${moment.makeId(ID_PREFIXES.transaction)}-${index.toString(36)}`,
    type: line.amount > 0 ? "income" : "expense",
    amount: Math.abs(line.amount),
    ...(row.categoryId !== undefined && { categoryId: row.categoryId }),
    date: line.date,
    description: text.slice(0, DESCRIPTION_MAX_LENGTH),
    createdAt: moment.timestamp,
    importId: row.importId,
  };
}

/**
 * The document with the checked rows as new transactions, newest first as the list keeps them, and one
 * journal entry "statement_import" with their count and the source; null when no row is checked or every checked row's
 * import id is here already (a second click, or a preview made before another device's import arrived).
 */
export function importStatement(
  document: ZembraDocument,
  rows: readonly PreviewRow[],
  source: string,
  moment: Moment,
): { document: ZembraDocument; batch: ImportedBatch } | null {
  const present = new Set<string>();
  for (const transaction of document.transactions) if (typeof transaction.importId === "string") present.add(transaction.importId);
  const added: Transaction[] = [];
  for (const row of rows) {
    if (!row.checked || present.has(row.importId)) continue;
    present.add(row.importId);
    added.push(importedTransaction(row, moment, added.length));
  }
  if (added.length === 0) return null;
  added.sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0));
  const batch: ImportedBatch = { id: moment.makeId("import-"), transactionIds: added.map((transaction) => transaction.id) };
  const net = added.reduce((sum, transaction) => sum + (transaction.type === "income" ? transaction.amount : -transaction.amount), 0);
  const next = withJournal(document, { transactions: [...added, ...document.transactions] }, moment, {
    action: "statement_import",
    title: "Импорт выписки",
    description: `Добавлено операций: ${added.length}${source.trim() ? `${DESCRIPTION_SEPARATOR}${source.trim()}` : ""}`,
    entityType: "transaction",
    entityId: batch.id,
    amount: Math.round(net * 100) / 100,
    icon: "upload_file",
    iconColor: "var(--accent-primary)",
  });
  return { document: next, batch };
}

/**
 * The document without the transactions an import added (those still here, edited or not), and a journal
 * entry saying so; null when none of them is left. Their import ids are not kept as deleted: importing the
 * statement again offers them again.
 */
export function undoStatementImport(document: ZembraDocument, batch: ImportedBatch, moment: Moment): ZembraDocument | null {
  const ids = new Set(batch.transactionIds);
  const transactions = document.transactions.filter((transaction) => !ids.has(transaction.id));
  const removed = document.transactions.length - transactions.length;
  if (removed === 0) return null;
  return withJournal(document, { transactions }, moment, {
    action: "statement_import_undo",
    title: "Отмена импорта выписки",
    description: `Удалено операций: ${removed}`,
    entityType: "transaction",
    entityId: batch.id,
    icon: "undo",
    iconColor: "var(--accent-coral)",
  });
}

// ---- Category rules and column mappings (no journal entry: they are settings, not money) ----------------

export type NewStatementRule = Omit<StatementRule, "id" | "order" | "updatedAt" | "deviceId">;

/** The rule added at the end of the list. */
export function addStatementRule(document: ZembraDocument, fields: NewStatementRule, moment: Moment): ZembraDocument {
  const rules = document.statementRules ?? [];
  const order = rules.reduce((last, rule) => Math.max(last, Number(rule.order) || 0), 0) + 1;
  return { ...document, statementRules: [...rules, { ...fields, id: moment.makeId("rule-"), order }] };
}

/** The rule replaced by id; null when there is no such rule. */
export function updateStatementRule(document: ZembraDocument, rule: StatementRule): ZembraDocument | null {
  const rules = document.statementRules ?? [];
  const index = rules.findIndex((held) => held.id === rule.id);
  if (index < 0) return null;
  const next = rules.slice();
  next[index] = { ...rule, order: rules[index].order };
  return { ...document, statementRules: next };
}

export function deleteStatementRule(document: ZembraDocument, id: string): ZembraDocument | null {
  const rules = document.statementRules ?? [];
  const next = rules.filter((rule) => rule.id !== id);
  return next.length === rules.length ? null : { ...document, statementRules: next };
}

/**
 * The rules in the given order (ids not named keep their place after them). Only the rules whose position
 * changed are replaced, so a move syncs the rules it moved, not the list.
 */
export function reorderStatementRules(document: ZembraDocument, orderedIds: readonly string[]): ZembraDocument | null {
  const rules = document.statementRules ?? [];
  const rank = new Map(orderedIds.map((id, index) => [id, index]));
  const sorted = [...rules].sort((a, b) => {
    const ra = rank.get(a.id) ?? orderedIds.length + (Number(a.order) || 0);
    const rb = rank.get(b.id) ?? orderedIds.length + (Number(b.order) || 0);
    return ra - rb;
  });
  let changed = false;
  const renumbered = new Map(sorted.map((rule, index) => [rule.id, index + 1]));
  const next = rules.map((rule) => {
    const order = renumbered.get(rule.id)!;
    if (rule.order === order) return rule;
    changed = true;
    return { ...rule, order };
  });
  return changed ? { ...document, statementRules: next } : null;
}

/** Longest mapping name kept (a name made of a wide header row is cut): the service takes no longer one. */
export const MAPPING_NAME_MAX_LENGTH = 200;
const MAPPING_SHORT_TEXT_MAX_LENGTH = 20;
const MAX_COLUMN = 1000;
const COLUMN_FIELDS = [
  "dateColumn",
  "amountColumn",
  "debitColumn",
  "creditColumn",
  "descriptionColumn",
  "payeeColumn",
  "categoryColumn",
  "externalIdColumn",
] as const;

/**
 * The first field of a mapping the service would refuse, or null. A refused record would hold back every
 * push after it, so a mapping is checked here before it is saved.
 */
export function columnMappingProblem(mapping: Omit<ColumnMapping, "id">): string | null {
  const isColumn = (value: unknown) => Number.isInteger(value) && (value as number) >= 0 && (value as number) <= MAX_COLUMN;
  for (const field of COLUMN_FIELDS) {
    const value = mapping[field];
    if ((field === "dateColumn" || value !== undefined) && !isColumn(value)) return field;
  }
  for (const field of ["delimiter", "quote", "encoding"] as const) {
    if (typeof mapping[field] !== "string" || mapping[field].length > MAPPING_SHORT_TEXT_MAX_LENGTH) return field;
  }
  if (typeof mapping.headerFingerprint !== "string" || mapping.headerFingerprint.length > MAPPING_NAME_MAX_LENGTH)
    return "headerFingerprint";
  if (typeof mapping.name !== "string") return "name";
  if (!["DMY", "MDY", "YMD"].includes(mapping.dateOrder)) return "dateOrder";
  if (mapping.decimalMark !== "," && mapping.decimalMark !== ".") return "decimalMark";
  if (typeof mapping.hasHeader !== "boolean") return "hasHeader";
  if (typeof mapping.flipSign !== "boolean") return "flipSign";
  return null;
}

/** Cut to at most `length` characters, never inside a surrogate pair. */
function cutText(text: string, length: number): string {
  if (text.length <= length) return text;
  let cut = "";
  for (const character of text) {
    if (cut.length + character.length > length) break;
    cut += character;
  }
  return cut;
}

/** The mapping saved for its header: one mapping per header fingerprint, the newest kept. */
export function saveColumnMapping(
  document: ZembraDocument,
  mapping: Omit<ColumnMapping, "id"> & { id?: string },
  moment: Moment,
): ZembraDocument {
  const mappings = document.columnMappings ?? [];
  const held =
    mappings.find((entry) => entry.id === mapping.id) ?? mappings.find((entry) => entry.headerFingerprint === mapping.headerFingerprint);
  const saved: ColumnMapping = {
    ...mapping,
    name: cutText(mapping.name, MAPPING_NAME_MAX_LENGTH),
    id: held?.id ?? moment.makeId("mapping-"),
  };
  return { ...document, columnMappings: held ? mappings.map((entry) => (entry === held ? saved : entry)) : [...mappings, saved] };
}
