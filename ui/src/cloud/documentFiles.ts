// The data document on disk (or in Web Storage without a host): the host moves text, this side
// completes what it reads and serialises what it writes.

import * as bridge from "../host/bridge";
import { LATER_LIST } from "../host/startRequest";
import {
  completeDocument,
  completeWithoutJournal,
  makeUnstoredDocument,
  makeStartingDocument,
  serializeDocument,
  type LoadedDocument,
} from "../model/document";
import {
  applyChangesToParts,
  assembleDocumentText,
  documentParts,
  REFUSED_PREFIX,
  type DocumentChange,
} from "../model/recordText";
import { renderWholeText, uploadWholeText } from "../model/wholeText";

/** The folder's document, completed so views can read it; without `settings` it has not been created yet. */
export function loadDocument(dataDir?: string | null): Promise<LoadedDocument> {
  return bridge.loadDocumentFile(dataDir, (text) => completeDocument(JSON.parse(text)), () => makeUnstoredDocument());
}

/**
 * A document opened without its journal: `journal` reads it (the parsed `{"activities": [...]}`) when called,
 * null when the document came whole.
 */
export interface OpenedDocument {
  document: LoadedDocument;
  journal: (() => Promise<unknown>) | null;
}

/**
 * The folder's document for showing at once: the journal, most of a long history's bytes and nothing the first
 * screen shows, is read apart when `journal` is called; a failed read of it reads the whole document again.
 * Without a host, or when its address fails, the document comes whole.
 */
export async function openDocument(dataDir?: string | null): Promise<OpenedDocument> {
  try {
    const without = await bridge.fetchDocumentWithout(dataDir, LATER_LIST);
    const rest: unknown = JSON.parse(without.text);
    performance.mark("zembra:document-parsed");
    if (without.place === null) return { document: completeDocument(rest), journal: null };
    const journal = () =>
      bridge
        .fetchDocumentList(dataDir, LATER_LIST)
        .then((text): unknown => JSON.parse(text))
        .catch(async (error) => {
          console.warn("Failed to read the journal apart, reading the document again:", error);
          return { activities: (await loadDocument(dataDir)).activities };
        });
    return { document: completeWithoutJournal(rest, without.place), journal };
  } catch (error) {
    if (bridge.hasHost()) console.warn("Failed to open the document without its journal, loading it whole:", error);
    return { document: await loadDocument(dataDir), journal: null };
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

/** A stored text changed the way the host changes its copy, with the same refusals. */
export function applyChangesToText(stored: string | null, changes: readonly DocumentChange[]): string {
  let parsed: unknown = {};
  try {
    if (stored) parsed = JSON.parse(stored);
  } catch {
    throw new Error(`${REFUSED_PREFIX}the stored document is not JSON`);
  }
  const parts = documentParts(typeof parsed === "object" && parsed !== null ? parsed : {});
  return assembleDocumentText(applyChangesToParts(parts, changes));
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
