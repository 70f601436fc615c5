// The merge rules: how a pull answer's records enter the local document. Pure functions of the local
// document and the answer, ordering versions as the service does.

import type {
  Category,
  CategoryType,
  DeletedImport,
  Goal,
  LoadedDocument,
  PlannedExpense,
  Transaction,
  TransactionType,
} from "../model/document";
import type { ColumnMapping, StatementRule } from "../model/statement/statement";
import { normalizeCurrency, type CurrencyCode } from "../model/rules/currency";
import { fieldsStampOf, mergeGoalVersions, readMovements } from "../model/rules/goalMovements";
import { pendingDeletionStamps } from "../model/rules/pendingDeletions";
import { isRepeat } from "../model/rules/planning";
import { DEVICE_ID_PATTERN, compareStamps, stampOf, type Stamp } from "../model/rules/stamps";
import {
  DEFAULT_PROFILE_ID,
  RECORD_LISTS,
  firstPresent,
  isMissing,
  numberOrNull,
  optionalId,
  stampFields,
  toIsoTime,
  type PullAnswer,
  type RecordList,
  type Restamp,
  type ServerRecord,
} from "./wire";

/**
 * Local records keyed by id in local order; each server record in turn deletes (isDeleted), replaces in
 * place, or appends, unless the record held under its id carries a greater or equal stamp. Of one id sent
 * twice the greater stamp wins (the earlier on a tie), and the earlier is the old record of the later. With
 * `reconcile`, two live versions of one record with different stamps become what it answers instead. The
 * local list itself comes back when nothing was applied.
 */
function mergeById<T extends { id: string }>(
  local: T[],
  server: ServerRecord[],
  convert: (record: ServerRecord, old: T | undefined) => T,
  reconcile?: (held: T, pulled: T) => T,
): T[] {
  const byId = new Map<string, T>();
  for (const record of local) byId.set(record.id, record);
  let applied = false;
  for (const record of server) {
    if (isMissing(record?.id)) continue;
    const id = String(record.id);
    const held = byId.get(id);
    const order = held ? compareStamps(stampOf(held as { updatedAt?: unknown }), stampOf(record)) : -1;
    // An equal stamp is the same version (often this device's own push coming back): the held copy stays.
    if (order === 0) continue;
    let next: T | undefined;
    if (held && reconcile && !record.isDeleted) next = reconcile(held, convert(record, held));
    else if (order > 0) continue;
    else if (!record.isDeleted) next = convert(record, held);
    if (next === held) continue;
    if (next) byId.set(id, next);
    else if (held) byId.delete(id);
    else continue;
    applied = true;
  }
  return applied ? [...byId.values()] : local;
}

export function mergeTransactions(local: Transaction[], server: ServerRecord[], nowMs = Date.now()): Transaction[] {
  return mergeById(local, server, (record, old) => {
    const categoryId = optionalId(record.categoryId);
    const goalId = optionalId(record.goalId);
    // An import id never changes: a version from a device that does not know them keeps the one held here.
    const importId = optionalId(record.importId) ?? old?.importId;
    return {
      id: String(record.id),
      type: record.type as TransactionType,
      amount: Number(record.amount),
      ...(categoryId !== undefined && { categoryId }),
      ...(goalId !== undefined && { goalId }),
      date: record.date as string,
      description: typeof record.description === "string" ? record.description : "",
      createdAt: toIsoTime(record.createdAt, nowMs),
      ...(importId !== undefined && { importId }),
      ...stampFields(record),
    };
  });
}

/** A pulled record as the document keeps it: the wire's profile id dropped, the stamp as kept. */
function withoutProfile<T>(record: ServerRecord): T {
  const { profileId: _profile, isDeleted: _deleted, updatedAt: _at, deviceId: _device, ...fields } = record;
  return { ...fields, id: String(record.id), ...stampFields(record) } as T;
}

export function mergeStatementRules(local: StatementRule[], server: ServerRecord[]): StatementRule[] {
  return mergeById(local, server, (record) => withoutProfile<StatementRule>(record));
}

export function mergeColumnMappings(local: ColumnMapping[], server: ServerRecord[]): ColumnMapping[] {
  return mergeById(local, server, (record) => withoutProfile<ColumnMapping>(record));
}

export function mergeDeletedImports(local: DeletedImport[], server: ServerRecord[]): DeletedImport[] {
  return mergeById(local, server, (record) => ({ id: String(record.id), ...stampFields(record) }));
}

/** The server's limit counts only when it reads as a number above 0; `budget` stands in for a missing one. */
function serverLimit(record: ServerRecord): number | null {
  const raw = record.monthlyLimit === undefined || record.monthlyLimit === null ? record.budget : record.monthlyLimit;
  const limit = numberOrNull(raw);
  return raw !== undefined && limit !== null && limit > 0 ? limit : null;
}

export function mergeCategories(local: Category[], server: ServerRecord[]): Category[] {
  return mergeById(local, server, (record, old) => ({
    id: String(record.id),
    type: firstPresent<CategoryType>(record.type, old?.type, "expense"),
    name: firstPresent<string>(record.name, old?.name, ""),
    icon: firstPresent<string>(record.icon, old?.icon, "shopping_basket"),
    color: firstPresent<string>(record.color, old?.color, "#A8C7FA"),
    monthlyLimit: serverLimit(record),
    ...stampFields(record),
  }));
}

function completedAtOf(value: unknown): string | null {
  if (isMissing(value) || value === 0) return null;
  if (typeof value === "number") return new Date(value).toISOString();
  return typeof value === "string" ? value : null;
}

/** A pulled goal's fields stamp, when it is a well-formed one. */
function fieldsStampField(value: unknown): Pick<Goal, "fieldsStamp"> {
  if (typeof value !== "object" || value === null) return {};
  const { updatedAt, deviceId } = value as Record<string, unknown>;
  if (typeof updatedAt !== "number" || !Number.isFinite(updatedAt) || typeof deviceId !== "string" || !DEVICE_ID_PATTERN.test(deviceId))
    return {};
  return { fieldsStamp: { updatedAt, deviceId } };
}

/**
 * Goals merge their movement tallies (model/rules/goalMovements): money moved on either side stays. A
 * merge that is not the newer version is a change of this device, stamped with `restamp` so it is pushed,
 * its fields still ranked by the edit they come from.
 */
export function mergeGoals(
  local: Goal[],
  server: ServerRecord[],
  nowMs = Date.now(),
  restamp: () => Stamp = () => ({ updatedAt: nowMs, deviceId: "" }),
): Goal[] {
  return mergeById(
    local,
    server,
    (record) => {
      const movements = readMovements(record.movements);
      return {
        id: String(record.id),
        name: record.name as string,
        targetAmount: Number(record.targetAmount),
        currentAmount: isMissing(record.currentAmount) ? 0 : Number(record.currentAmount),
        icon: record.icon as string,
        color: record.color as string,
        createdAt: toIsoTime(record.createdAt, nowMs),
        completedAt: completedAtOf(record.completedAt),
        ...(movements && { movements }),
        ...fieldsStampField(record.fieldsStamp),
        ...stampFields(record),
      };
    },
    (held, pulled) => {
      const merged = mergeGoalVersions(held, pulled);
      const newer = compareStamps(stampOf(held), stampOf(pulled)) >= 0 ? held : pulled;
      if (merged === newer) return merged;
      // Anything else must outrank both versions to reach every device, but only as a join: its fields keep
      // the stamp of their edit, so a rename made meanwhile still wins them.
      return { ...merged, fieldsStamp: fieldsStampOf(merged), ...stampFields(restamp()) };
    },
  );
}

export function mergePlannedExpenses(local: PlannedExpense[], server: ServerRecord[], nowMs = Date.now()): PlannedExpense[] {
  return mergeById(local, server, (record) => {
    const categoryId = optionalId(record.categoryId);
    const repeat = isRepeat(record.repeat) ? record.repeat : undefined;
    const repeatDay = Number(record.repeatDay);
    return {
      id: String(record.id),
      title: String(firstPresent(record.name, record.title, "")),
      amount: Number(record.amount),
      date: String(firstPresent(record.dueDate, record.date, "")),
      ...(categoryId !== undefined && { categoryId }),
      ...(repeat !== undefined && { repeat }),
      ...(repeat !== undefined && Number.isInteger(repeatDay) && repeatDay >= 1 && repeatDay <= 31 && { repeatDay }),
      createdAt: toIsoTime(record.createdAt, nowMs),
      ...stampFields(record),
    };
  });
}

/** The profile a pull applies: the "default" one, else the first. */
function pulledProfile(profiles: unknown): ServerRecord | undefined {
  if (!Array.isArray(profiles)) return undefined;
  const profile = profiles.find((entry) => entry?.id === DEFAULT_PROFILE_ID) ?? profiles[0];
  return typeof profile === "object" && profile !== null ? (profile as ServerRecord) : undefined;
}

/** The PIN a profile record sets: undefined when it says nothing about it; null clears the local PIN. */
export function pinOfProfile(profile: ServerRecord | undefined): string | null | undefined {
  if (!profile || !("pinCode" in profile)) return undefined;
  const pin = profile.pinCode === null || profile.pinCode === undefined ? "" : String(profile.pinCode).trim();
  return pin.length === 4 ? pin : null;
}

/**
 * The currency the account's other devices chose, from the service's profile; null when the answer holds no
 * profile or one no device stamped (made before any choice). Only shown as a suggestion: it never changes a
 * device's own currency.
 */
export function accountCurrencyOf(answer: PullAnswer): CurrencyCode | null {
  const profile = pulledProfile(answer.profiles);
  if (!profile || typeof profile.currency !== "string" || !profile.currency || stampOf(profile).updatedAt <= 0) return null;
  return normalizeCurrency(profile.currency);
}

/** Server records that are not older than a deletion of theirs waiting for the service. */
function serverList(value: unknown, waiting: ReadonlyMap<string, Stamp>): ServerRecord[] {
  if (!Array.isArray(value)) return [];
  return value.filter((record) => {
    const deletion = waiting.get(String(record?.id));
    return !deletion || compareStamps(stampOf(record), deletion) > 0;
  });
}

/**
 * The local document with a pull answer merged in; the same object when the answer changes nothing.
 * Everything but the synced lists and the PIN (with the profile's stamp) stays local.
 */
export function applyPull(local: LoadedDocument, answer: PullAnswer, nowMs: number, restamp?: () => Stamp): LoadedDocument {
  const merged: LoadedDocument = { ...local };
  const waitingDeletions = pendingDeletionStamps(local.pendingDeletions);
  let changed = false;
  const mergeList = <K extends RecordList>(
    list: K,
    merge: (local: NonNullable<LoadedDocument[K]>, server: ServerRecord[]) => NonNullable<LoadedDocument[K]>,
  ) => {
    const server = serverList(answer[list], waitingDeletions);
    if (!server.length) return;
    const before = (local[list] ?? []) as NonNullable<LoadedDocument[K]>;
    const after = merge(before, server);
    if (after === before) return;
    merged[list] = after;
    changed = true;
  };
  mergeList("transactions", (before, server) => mergeTransactions(before, server, nowMs));
  mergeList("categories", (before, server) => mergeCategories(before, server));
  mergeList("goals", (before, server) => mergeGoals(before, server, nowMs, restamp));
  mergeList("plannedExpenses", (before, server) => mergePlannedExpenses(before, server, nowMs));
  mergeList("statementRules", (before, server) => mergeStatementRules(before, server));
  mergeList("columnMappings", (before, server) => mergeColumnMappings(before, server));
  mergeList("deletedImports", (before, server) => mergeDeletedImports(before, server));
  const profile = pulledProfile(answer.profiles);
  const pin = pinOfProfile(profile);
  if (pin !== undefined && local.settings && compareStamps(stampOf(profile), stampOf(local.settings)) > 0) {
    const { deviceId: _replaced, ...settings } = local.settings;
    merged.settings = { ...settings, pinCode: pin, ...stampFields(profile) };
    changed = true;
  }
  return changed ? merged : local;
}

/**
 * The document with the stamps the service gave this device's versions when it took them, so the device
 * holds the very version every other device pulls. A record changed here since keeps its own stamp (that
 * change is still to be pushed). The same object when nothing changes.
 */
export function adoptServiceStamps(document: LoadedDocument, restamps: readonly Restamp[], deviceId: string): LoadedDocument {
  if (!restamps.length) return document;
  const byRecord = new Map(restamps.map((restamp) => [`${restamp.list}/${restamp.id}`, restamp]));
  const adopted = <T extends { updatedAt?: unknown; deviceId?: unknown }>(list: Restamp["list"], id: string, record: T): T => {
    const restamp = byRecord.get(`${list}/${id}`);
    const { updatedAt, deviceId: owner } = stampOf(record);
    return restamp && owner === deviceId && updatedAt === restamp.sentUpdatedAt ? { ...record, updatedAt: restamp.updatedAt } : record;
  };
  let changed = false;
  const result: LoadedDocument = { ...document };
  for (const list of RECORD_LISTS) {
    const records = document[list] as Array<{ id: string; updatedAt?: number; deviceId?: string }> | undefined;
    if (!records) continue;
    let next: typeof records | undefined;
    records.forEach((record, index) => {
      const taken = adopted(list, record.id, record);
      if (taken === record) return;
      next ??= records.slice();
      next[index] = taken;
    });
    if (next) (result as Record<RecordList, unknown>)[list] = next;
    changed ||= next !== undefined;
  }
  if (document.settings) {
    const settings = adopted("profiles", DEFAULT_PROFILE_ID, document.settings);
    if (settings !== document.settings) {
      result.settings = settings;
      changed = true;
    }
  }
  return changed ? result : document;
}
