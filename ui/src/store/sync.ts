// Keeping the open account in step with the service: a full sync after every written change, pulls on
// live notices, focus and visibility, and the merged documents the run queue hands back.

import type { LoadedDocument, ZembraDocument } from "../model/document";
import { isCreatedDocument } from "../model/document";
import { hasPin } from "../model/rules/pin";
import type { StoreCore } from "./core";
import type { StoreDependencies, SyncRuns } from "./environment";
import type { Persistence } from "./persistence";

export interface Sync {
  /** A sync's merged document, handed over by the run queue only while no newer save exists. */
  receiveMerged(folder: string, document: LoadedDocument): void;
  /** Start-up and sign-in lock when the synced document brought a PIN; nothing else locks. */
  lockOnPin(dataDir: string, document: LoadedDocument): void;
  /** A document read from disk after a sync, unless the account switched or a newer change exists. */
  adoptReloaded(dataDir: string, revision: number, document: LoadedDocument, lock: boolean): void;
  syncData(): Promise<void>;
  /** Follows the server while attached; re-wired when the account or folder changes. */
  attach(attached: boolean): void;
}

export function createSync(
  core: StoreCore,
  { host, cloud, env }: StoreDependencies,
  syncRuns: SyncRuns,
  persistence: () => Persistence,
): Sync {
  let attached = false;
  let followingKey: string | null = null;
  let stopFollowing: (() => void) | null = null;

  const lockOnPin = (dataDir: string, document: LoadedDocument) => {
    if (core.state.dataDir === dataDir && hasPin(document as ZembraDocument) && !core.state.isLocked) {
      core.set({ isLocked: true });
    }
  };

  const startFollowing = (dataDir: string) => {
    // The queue delivers a pulled document itself; a failed pull changes nothing.
    const pull = () => void syncRuns.requestPull(dataDir);
    const onVisibility = () => {
      if (env.visibilitySource?.visibilityState === "visible") pull();
    };
    const unsubscribeLive = cloud.subscribeLive(pull);
    env.focusTarget?.addEventListener("focus", pull);
    env.visibilitySource?.addEventListener("visibilitychange", onVisibility);
    return () => {
      unsubscribeLive();
      env.focusTarget?.removeEventListener("focus", pull);
      env.visibilitySource?.removeEventListener("visibilitychange", onVisibility);
    };
  };

  const follow = () => {
    const { currentUser, dataDir } = core.state;
    const key = attached && currentUser && dataDir ? `${currentUser.id}\n${dataDir}` : null;
    if (key === followingKey) return;
    stopFollowing?.();
    stopFollowing = null;
    followingKey = key;
    if (key && dataDir) stopFollowing = startFollowing(dataDir);
  };

  core.watch((previous) => {
    if (previous.currentUser !== core.state.currentUser || previous.dataDir !== core.state.dataDir) follow();
  });

  // A written local change starts a background sync; a failed write starts none.
  core.onCommit(({ after, origin }) => {
    if (origin !== "local") return;
    const dataDir = core.state.dataDir;
    persistence()
      .writeOf(after)
      ?.then(
        () => syncRuns.requestFullSync(dataDir).catch((error) => console.warn("Background cloud sync warning:", error)),
        () => undefined,
      );
  });

  const adoptReloaded: Sync["adoptReloaded"] = (dataDir, revision, document, lock) => {
    if (core.state.dataDir !== dataDir || persistence().localRevision !== revision || !isCreatedDocument(document)) return;
    void core.commit(document, "load");
    if (lock) lockOnPin(dataDir, document);
  };

  return {
    receiveMerged: (folder, document) => {
      // A sync that finished while a change waits for its write never saw that change; the
      // sync that follows the write brings the merged document instead.
      if (persistence().unwrittenChanges > 0) return;
      if (folder === core.state.dataDir && isCreatedDocument(document)) void core.commit(document, "sync");
    },
    lockOnPin,
    adoptReloaded,
    syncData: async () => {
      const dataDir = core.state.dataDir;
      const revision = persistence().localRevision;
      try {
        const result = await syncRuns.requestFullSync(dataDir);
        if (result.success && dataDir) adoptReloaded(dataDir, revision, await host.loadDocument(dataDir), false);
      } catch (error) {
        console.error("syncData error:", error);
      }
    },
    attach: (value) => {
      attached = value;
      follow();
    },
  };
}
