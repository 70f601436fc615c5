/**
 * The run queue: every full sync and pull of a data folder goes through here, so runs never overlap and a
 * run's merged document never overwrites a change saved after the run read the document.
 *
 * Per folder at most one run is in flight and one more waits; later requests join the waiting one (a full
 * sync and a pull joined together run as a full sync, which pulls and then pushes). When a save started after the
 * run read the document, the run's merged document is not written (or, if the save started during the
 * write, not handed over) and the run is repeated on the newer document.
 *
 * How the store uses it (one queue per store):
 *
 *   const queue = new SyncQueue({
 *     // Called synchronously with a run's merged document, only while it is still the newest.
 *     deliver: (folder, document) => { if (folder === state.dataDir) setData(document); },
 *   });
 *
 *   // Every save, in this order:
 *   queue.noteSaveStarted(folder);          // synchronously, right BEFORE calling saveDocument
 *   await saveDocument(document, folder);
 *   void queue.requestFullSync(folder);     // after the write succeeded; the promise never rejects
 *
 *   // Live notice, window focus, page visible:
 *   void queue.requestPull(folder);
 *
 *   // Start-up, setCurrentUser, syncData: await the result when needed.
 *   const result = await queue.requestFullSync(folder);
 *   // result.data (when success) has already been delivered; use it only for the PIN lock check, or
 *   // reload from disk when it is missing. Never make an awaited result.data current yourself: by the time
 *   // the await resumes a newer save may have started, and only `deliver` is called at a safe moment.
 *
 * The check relies on writes to a folder landing in the order they are issued, which holds for the host
 * (one command at a time, in order) and for the Web Storage fallback.
 *
 * Deletions are not queued here: call the engine's delete...OnServer / wipeServerData before the save as
 * before; every queued run sends them before its own push or pull.
 */

import { syncEngine, type CommitGuard, type SyncEngine, type SyncResult } from "./sync";
import type { LoadedDocument } from "../model/document";
import { errorMessage } from "./session";

const DEFAULT_FOLDER = "default";

type RunKind = "full" | "pull";

interface Request {
  kind: RunKind;
  callers: Array<(result: SyncResult) => void>;
}

interface FolderRuns {
  running: Request | null;
  waiting: Request | null;
  /** Counts saves that started; a run compares it before reading and before writing. */
  saveCount: number;
}

export interface SyncQueueOptions {
  engine?: Pick<SyncEngine, "syncWithServer" | "pullFromServer">;
  deliver?: (folder: string, document: LoadedDocument) => void;
}

export class SyncQueue {
  private readonly engine: Pick<SyncEngine, "syncWithServer" | "pullFromServer">;
  private readonly deliver: (folder: string, document: LoadedDocument) => void;
  private readonly folders = new Map<string, FolderRuns>();

  constructor(options: SyncQueueOptions = {}) {
    this.engine = options.engine ?? syncEngine;
    this.deliver = options.deliver ?? (() => undefined);
  }

  /** Call synchronously right before every save of the folder's document starts. */
  noteSaveStarted(folder?: string | null): void {
    this.runsOf(folder).saveCount += 1;
  }

  /** Pull and merge, then push what changed here. Resolves with the run's result; never rejects. */
  requestFullSync(folder?: string | null): Promise<SyncResult> {
    return this.request(folder, "full");
  }

  /** Pull and merge. Resolves with the run's result (a full sync's, when it joined one); never rejects. */
  requestPull(folder?: string | null): Promise<SyncResult> {
    return this.request(folder, "pull");
  }

  private runsOf(folder?: string | null): FolderRuns {
    const key = folder || DEFAULT_FOLDER;
    let runs = this.folders.get(key);
    if (!runs) {
      runs = { running: null, waiting: null, saveCount: 0 };
      this.folders.set(key, runs);
    }
    return runs;
  }

  private request(folder: string | null | undefined, kind: RunKind): Promise<SyncResult> {
    const key = folder || DEFAULT_FOLDER;
    const runs = this.runsOf(key);
    return new Promise((resolve) => {
      this.addWaiting(runs, { kind, callers: [resolve] });
      if (!runs.running) this.startNext(key, runs);
    });
  }

  private addWaiting(runs: FolderRuns, request: Request): void {
    if (!runs.waiting) {
      runs.waiting = request;
      return;
    }
    runs.waiting.callers.push(...request.callers);
    if (request.kind === "full") runs.waiting.kind = "full";
  }

  private startNext(folder: string, runs: FolderRuns): void {
    const next = runs.waiting;
    if (!next) return;
    runs.waiting = null;
    runs.running = next;
    void this.run(folder, runs, next);
  }

  private async run(folder: string, runs: FolderRuns, request: Request): Promise<void> {
    let savesWhenRead = runs.saveCount;
    const guard: CommitGuard = {
      beforeLoad: () => (savesWhenRead = runs.saveCount),
      mayCommit: () => runs.saveCount === savesWhenRead,
    };
    let result: SyncResult;
    try {
      result =
        request.kind === "full"
          ? await this.engine.syncWithServer(folder, guard)
          : await this.engine.pullFromServer(folder, guard);
    } catch (error) {
      result = { success: false, message: errorMessage(error) };
    }
    runs.running = null;
    // A save that started while the merged document was read or written makes the result out of date.
    if (result.stale || (result.data && !guard.mayCommit())) {
      this.addWaiting(runs, request);
    } else {
      // A run whose push failed after its merge was saved still hands that merge over.
      if (result.data) this.deliver(folder, result.data);
      for (const resolve of request.callers) resolve(result);
    }
    this.startNext(folder, runs);
  }
}
