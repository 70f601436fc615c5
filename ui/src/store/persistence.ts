// Makes every committed document durable through the host's document store. A commit listener.
//
// Each local or merged commit goes to the host as one batch holding only the records and members that
// changed, in commit order per folder, so a change costs work in proportion to itself and is durable a
// few milliseconds after it is on screen. The whole document is written only when a batch cannot
// describe the change, after the host refused a batch or a write failed, or when the loaded document
// differs from the stored text; its text is then rendered in a Worker.

import { isRefusedChange } from "../cloud/documentFiles";
import { changeBatch } from "../model/changeBatch";
import { wasRepairedOnLoad, type ZembraDocument } from "../model/document";
import type { DocumentChange } from "../model/recordText";
import type { CommitEvent, StoreCore } from "./core";
import { StoreFailure } from "./failures";
import type { StoreDependencies } from "./environment";
import type { LaterLists } from "./laterList";

export interface Persistence {
  /** The write of a locally committed document, while it is the latest one. */
  writeOf(document: ZembraDocument): Promise<void> | undefined;
}

/** The folder name the host resolves; null is the default folder. */
const folderKey = (dataDir: string | null) => dataDir ?? "";

export function createPersistence(core: StoreCore, { host }: StoreDependencies, later: LaterLists): Persistence {
  const writes = new WeakMap<ZembraDocument, Promise<void>>();
  /** The last write queued per folder: writes of one folder run one after another. */
  const queues = new Map<string, Promise<void>>();
  /** Folders whose stored copy is not known to equal the document before the next commit. */
  const wholeSaveDue = new Set<string>();

  const saveWhole = async (document: ZembraDocument, dataDir: string | null) => {
    await host.saveDocument(await later.whole(document), dataDir);
    wholeSaveDue.delete(folderKey(dataDir));
  };

  const write = async (document: ZembraDocument, dataDir: string | null, batch: DocumentChange[] | null) => {
    const folder = folderKey(dataDir);
    try {
      if (batch === null || wholeSaveDue.has(folder)) return await saveWhole(document, dataDir);
      try {
        await host.applyDocumentChanges(batch, dataDir);
      } catch (error) {
        if (!isRefusedChange(error)) throw error;
        console.warn("The host refused document changes; saving the document whole:", error);
        await saveWhole(document, dataDir);
      }
    } catch (error) {
      // Whether the failed write left the stored copy before or after this change is unknown, so the
      // next write replaces it whole rather than build on it.
      wholeSaveDue.add(folder);
      console.error("Failed to save zembra data:", error);
      throw error;
    }
  };

  const enqueue = (folder: string, run: () => Promise<void>) => {
    const written = (queues.get(folder) ?? Promise.resolve()).then(run, run);
    // The queue goes on after a failure; the caller still sees it.
    queues.set(
      folder,
      written.catch(() => undefined),
    );
    return written;
  };

  core.onCommit((event: CommitEvent) => {
    const { before, after, origin } = event;
    const dataDir = core.state.dataDir;
    const folder = folderKey(dataDir);
    if (origin === "load") {
      if (wasRepairedOnLoad(after)) wholeSaveDue.add(folder);
      else wholeSaveDue.delete(folder);
      return;
    }
    // The host holds the list that joined; only one completion changed is written, whole.
    if (origin === "later") {
      if (wasRepairedOnLoad(after)) wholeSaveDue.add(folder);
      return;
    }
    // No folder is open while the account's document is in trouble: a change there is never written, and
    // never reported as saved.
    if (core.state.documentTrouble) {
      const refused = Promise.reject(new StoreFailure("no_document", "No document is open to save the change in"));
      writes.set(after, refused);
      return refused;
    }
    // Rendered now, while `before` is still what the queue's earlier writes leave behind.
    const batch = changeBatch(before, after, event.changes);
    const written = enqueue(folder, () => write(after, dataDir, batch));
    writes.set(after, written);
    return written;
  });

  return {
    writeOf: (document) => writes.get(document),
  };
}
