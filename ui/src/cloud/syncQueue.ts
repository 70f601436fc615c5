/**
 * The run queue: every full sync and pull of a data folder goes through here, so runs of a folder never overlap.
 *
 * Per folder at most one run is in flight and one more waits; later requests join the waiting one (a full
 * sync and a pull joined together run as a full sync, which pulls and then pushes). A run reads the folder's
 * document from `documentOf` and commits its merge there; when the document changed after the run read it,
 * the merge is refused and the run is repeated on the newer document, so a change made meanwhile is kept.
 *
 * Deletions need no request of their own: the commit that deletes writes them into the document, and every
 * run sends the waiting ones before its own pull.
 */

import { syncEngine, type RunDocument, type SyncEngine, type SyncResult } from "./sync";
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
}

export interface SyncQueueOptions {
  engine?: Pick<SyncEngine, "syncWithServer" | "pullFromServer">;
  /** The page's document of a folder, which runs read and commit their merges to. */
  documentOf: (folder: string) => RunDocument;
}

export class SyncQueue {
  private readonly engine: Pick<SyncEngine, "syncWithServer" | "pullFromServer">;
  private readonly documentOf: (folder: string) => RunDocument;
  private readonly folders = new Map<string, FolderRuns>();

  constructor(options: SyncQueueOptions) {
    this.engine = options.engine ?? syncEngine;
    this.documentOf = options.documentOf;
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
      runs = { running: null, waiting: null };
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
    const document = this.documentOf(folder);
    let result: SyncResult;
    try {
      const ready = document.ready?.();
      if (ready) await ready;
      result =
        request.kind === "full" ? await this.engine.syncWithServer(folder, document) : await this.engine.pullFromServer(folder, document);
    } catch (error) {
      result = { success: false, reason: "failed", message: errorMessage(error) };
    }
    runs.running = null;
    if (result.reason === "stale") {
      this.addWaiting(runs, request);
    } else {
      for (const resolve of request.callers) resolve(result);
    }
    this.startNext(folder, runs);
  }
}
