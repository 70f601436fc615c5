// The data document on disk (or in Web Storage without a host): the host moves text, this side
// completes what it reads and serialises what it writes.

import * as bridge from "../host/bridge";
import type { OlderAnswer } from "../host/bridge";
import { LATER_LIST } from "../host/startRequest";
import {
  completeDocument,
  completeWithoutJournal,
  makeUnstoredDocument,
  makeStartingDocument,
  serializeDocument,
  type LoadedDocument,
} from "../model/document";
import { applyChangesToParts, assembleDocumentText, documentParts, REFUSED_PREFIX, type DocumentChange } from "../model/recordText";
import { movementOfFields, OLDER_TRANSACTIONS } from "../model/figures/figures";
import { readStored, writeStored } from "../model/rules/storage";
import { renderWholeText, uploadWholeText } from "../model/wholeText";

/** The folder's document, completed so views can read it; without `settings` it has not been created yet. */
export function loadDocument(dataDir?: string | null): Promise<LoadedDocument> {
  return bridge.loadDocumentFile(
    dataDir,
    (text) => completeDocument(JSON.parse(text)),
    () => makeUnstoredDocument(),
  );
}

/**
 * A document opened without its journal: `journal` reads it (the parsed `{"activities": [...]}`) when called,
 * null when the document came whole. A long history may come with only its recent transactions too:
 * `olderTransactions` then holds the balance effect of the others and reads them all (the parsed
 * `{"transactions": [...]}`) when called.
 */
export interface OpenedDocument {
  document: LoadedDocument;
  journal: (() => Promise<unknown>) | null;
  olderTransactions: { movement: number; read: () => Promise<unknown> } | null;
}

/** One list of the folder's document, read apart; a failed read reads the whole document again. */
function laterList<K extends "activities" | "transactions">(dataDir: string | null | undefined, list: K) {
  return () =>
    bridge
      .fetchDocumentList(dataDir, list)
      .then((text): unknown => JSON.parse(text))
      .catch(async (error) => {
        console.warn(`Failed to read the list ${list} apart, reading the document again:`, error);
        return { [list]: (await loadDocument(dataDir))[list] };
      });
}

/** Where the balance effect of a folder's older transactions is remembered between starts. */
const OLDER_MOVEMENT_PREFIX = "zembra_older_movement_";

interface RememberedMovement {
  version: string;
  from: string;
  count: number;
  digest: string;
  movement: number;
}

/**
 * The balance effect of the transactions an answer left out: remembered from an earlier start when their texts
 * are the same (and so is the app, whose rule it is), else worked out from their fields and remembered.
 */
async function olderMovement(dataDir: string | null | undefined, from: string | undefined, older: OlderAnswer): Promise<number | null> {
  const key = OLDER_MOVEMENT_PREFIX + (dataDir ?? "");
  const identity = { version: __APP_VERSION__, from: from ?? "", count: older.count, digest: older.digest };
  let remembered: Partial<RememberedMovement> | null = null;
  try {
    remembered = JSON.parse(readStored(localStorage, key) ?? "null");
  } catch {
    remembered = null;
  }
  if (
    older.digest !== null &&
    remembered !== null &&
    typeof remembered.movement === "number" &&
    (["version", "from", "count", "digest"] as const).every((name) => remembered?.[name] === identity[name])
  ) {
    older.skip();
    return remembered.movement;
  }
  const movement = movementOfFields(JSON.parse(await older.fields()), older.count);
  if (movement !== null && older.digest !== null) writeStored(localStorage, key, JSON.stringify({ ...identity, movement }));
  return movement;
}

/**
 * The folder's document for showing at once: the journal, most of a long history's bytes and nothing the first
 * screen shows, is read apart when `journal` is called; so are the transactions dated before the month
 * `recentFrom` ("YYYY-MM"), when given, of which the first screen needs only the balance. Without a host, or
 * when its address fails, the document comes whole.
 */
export async function openDocument(dataDir?: string | null, recentFrom?: string): Promise<OpenedDocument> {
  try {
    const older = recentFrom ? { part: { ...OLDER_TRANSACTIONS.part, from: recentFrom }, fields: OLDER_TRANSACTIONS.fields } : undefined;
    const without = await bridge.fetchDocumentWithout(dataDir, LATER_LIST, older);
    const rest: unknown = JSON.parse(without.text);
    const movement = without.older ? await olderMovement(dataDir, recentFrom, without.older) : null;
    if (without.older && movement === null) throw new Error("The host's fields of the older transactions do not match them");
    performance.mark("zembra:document-parsed");
    return {
      document: without.place === null ? completeDocument(rest) : completeWithoutJournal(rest, without.place),
      journal: without.place === null ? null : laterList(dataDir, LATER_LIST),
      olderTransactions: movement === null ? null : { movement, read: laterList(dataDir, "transactions") },
    };
  } catch (error) {
    // The host's own refusal (a document it will not serve) is the answer; a whole load would meet it again.
    if (bridge.hasHost() && bridge.isHostAnswer(error)) throw error;
    if (bridge.hasHost()) console.warn("Failed to open the document without its journal, loading it whole:", error);
    return { document: await loadDocument(dataDir), journal: null, olderTransactions: null };
  }
}

/**
 * Writes the whole document (imports, resets, repairs); its text is rendered off the main thread and,
 * with a host, sent from there too. A failure is thrown, never hidden by a local copy.
 */
export async function saveDocument(document: LoadedDocument, dataDir?: string | null): Promise<true> {
  const upload = bridge.documentUpload(dataDir);
  if (upload) return bridge.settleDocumentUpload(await uploadWholeText(document, upload));
  return bridge.saveDocumentLocally(await renderWholeText(document), dataDir);
}

/** A stored text changed the way the host changes its copy, with the same refusals (code "refused"). */
export function applyChangesToText(stored: string | null, changes: readonly DocumentChange[]): string {
  let parsed: unknown = {};
  try {
    if (stored) parsed = JSON.parse(stored);
  } catch {
    throw refusal(`${REFUSED_PREFIX}the stored document is not JSON`);
  }
  const parts = documentParts(typeof parsed === "object" && parsed !== null ? parsed : {});
  try {
    return assembleDocumentText(applyChangesToParts(parts, changes));
  } catch (error) {
    throw refusal(error instanceof Error ? error.message : String(error));
  }
}

function refusal(message: string): bridge.HostFailure {
  return { code: "refused", message };
}

/** Applies one batch of changes to the folder's stored document; resolves once it is durable. */
export function applyDocumentChanges(changes: readonly DocumentChange[], dataDir?: string | null): Promise<true> {
  return bridge.applyDocumentChangesFile(changes, dataDir, (stored) => applyChangesToText(stored, changes));
}

/** True for a failure of `applyDocumentChanges` that a whole save repairs. */
export function isRefusedChange(error: unknown): boolean {
  return bridge.hostFailureOf(error).code === "refused";
}

/** Creates a data folder holding a starting document in the given currency. */
export function createDataFolder(dataDir: string, initialBalance: number, currency = "RUB"): Promise<true> {
  const initialDataJson = serializeDocument(makeStartingDocument(currency || "RUB", initialBalance));
  return bridge.createDataFolder(dataDir, initialBalance, initialDataJson);
}
