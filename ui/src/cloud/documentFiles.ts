// The data document on disk (or in Web Storage without a host): the host moves text, this side
// completes what it reads and serialises what it writes.

import * as bridge from "../host/bridge";
import {
  completeDocument,
  makeFreshDocument,
  makeStartingDocument,
  serializeDocument,
  type LoadedDocument,
} from "../model/document";

/** The folder's document, completed so views can read it; without `settings` it has not been created yet. */
export function loadDocument(dataDir?: string | null): Promise<LoadedDocument> {
  return bridge.loadDocumentFile(dataDir, (text) => completeDocument(JSON.parse(text)), () => makeFreshDocument());
}

export function saveDocument(document: LoadedDocument, dataDir?: string | null): Promise<true> {
  return bridge.saveDocumentFile(serializeDocument(document), dataDir);
}

/** Creates a data folder holding a starting document in the given currency. */
export function createDataFolder(dataDir: string, initialBalance: number, currency = "RUB"): Promise<true> {
  const initialDataJson = serializeDocument(makeStartingDocument(currency || "RUB", initialBalance));
  return bridge.createDataFolder(dataDir, initialBalance, initialDataJson);
}
