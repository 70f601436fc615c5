// Writes every local change whole through the host, after the frame that shows it, and prepares the
// saved text of documents read from disk. A commit listener.

import { serializeDocument, type ZembraDocument } from "../model/document";
import type { CommitEvent, StoreCore } from "./core";
import type { StoreDependencies, SyncRuns } from "./environment";

/** Records whose saved text is prepared per idle moment after a load. */
const SERIALIZER_WARM_UP_CHUNK = 1000;

export interface Persistence {
  /**
   * Counts the document changes made here, so a document reloaded from disk after a sync never
   * replaces a change that is still being written.
   */
  readonly localRevision: number;
  /** Changes made current whose write has not finished yet. */
  readonly unwrittenChanges: number;
  /** The write of a locally committed document, while it is the latest one. */
  writeOf(document: ZembraDocument): Promise<void> | undefined;
}

export function createPersistence(core: StoreCore, { host, env }: StoreDependencies, syncRuns: SyncRuns): Persistence {
  let localRevision = 0;
  let unwrittenChanges = 0;
  const writes = new WeakMap<ZembraDocument, Promise<void>>();

  const write = async (document: ZembraDocument, dataDir: string | null) => {
    try {
      // The change reaches the screen first; writing a large document would hold up that frame.
      await env.afterNextPaint();
      // The queue must know before the write starts, so no running sync writes over it.
      syncRuns.noteSaveStarted(dataDir);
      await host.saveDocument(document, dataDir);
    } catch (error) {
      console.error("Failed to save zembra data:", error);
      throw error;
    } finally {
      unwrittenChanges -= 1;
    }
  };

  /**
   * The serializer reuses the text of records it has written before. Records just read from
   * disk have none yet, so their text is made ahead, a slice per idle moment, and the first
   * change after a load is written as fast as every later one.
   */
  const prepareSaving = (document: ZembraDocument) => {
    const records = [document.transactions, document.activities, document.categories, document.goals].flat();
    let next = 0;
    const step = () => {
      // A newer document is written whole by its own save, which prepares the text on the way.
      if (core.state.data !== document) return;
      const slice = records.slice(next, next + SERIALIZER_WARM_UP_CHUNK);
      serializeDocument({ transactions: slice as ZembraDocument["transactions"], categories: [], goals: [], activities: [] });
      next += SERIALIZER_WARM_UP_CHUNK;
      if (next < records.length) env.whenIdle(step);
    };
    env.whenIdle(step);
  };

  core.onCommit(({ after, origin }: CommitEvent) => {
    if (origin === "load") prepareSaving(after);
    if (origin !== "local") return;
    localRevision += 1;
    unwrittenChanges += 1;
    const written = write(after, core.state.dataDir);
    writes.set(after, written);
    return written;
  });

  return {
    get localRevision() {
      return localRevision;
    },
    get unwrittenChanges() {
      return unwrittenChanges;
    },
    writeOf: (document) => writes.get(document),
  };
}
