// Keeping the open account in step with the service: a full sync after every written change, pulls on
// live notices, focus and visibility, and runs that merge into the store's document and commit the merge.

import type { RunDocument } from "../cloud/sync";
import { UnpushedChanges } from "../cloud/unpushed";
import type { LoadedDocument, ZembraDocument } from "../model/document";
import { hasPin } from "../model/rules/pin";
import type { StoreCore } from "./core";
import type { StoreDependencies, SyncRuns } from "./environment";
import type { LaterLists } from "./laterList";
import type { Persistence } from "./persistence";

export interface Sync {
  /** The folder's document as sync runs see it: the current one while the folder is open. */
  documentOf(folder: string): RunDocument;
  /** Start-up and sign-in lock when the synced document brought a PIN; nothing else locks. */
  lockOnPin(dataDir: string, document: LoadedDocument): void;
  syncData(): Promise<void>;
  /** Follows the server while attached; re-wired when the account or folder changes. */
  attach(attached: boolean): void;
}

export function createSync(
  core: StoreCore,
  { cloud, env }: StoreDependencies,
  syncRuns: SyncRuns,
  persistence: () => Persistence,
  later: LaterLists,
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

  /** Per folder, what this device changed there since the service last acknowledged a push. */
  const unpushedByFolder = new Map<string, UnpushedChanges>();
  const unpushedOf = (folder: string) => {
    let unpushed = unpushedByFolder.get(folder);
    if (!unpushed) unpushedByFolder.set(folder, (unpushed = new UnpushedChanges(() => cloud.deviceClock().deviceId)));
    return unpushed;
  };

  // The commit's changes are read only for what it changed here: for a load or a joining list they
  // would be a diff of the whole history, and neither holds a change of this device's.
  core.onCommit((event) => {
    const dataDir = core.state.dataDir;
    if (!dataDir || event.origin === "later") return;
    if (event.origin === "load") unpushedOf(dataDir).startOver();
    else unpushedOf(dataDir).note(event.changes, event.origin);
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

  return {
    documentOf: (folder) => ({
      unpushed: unpushedOf(folder),
      ready: () => (folder === core.state.dataDir ? later.arrived(core.state.data) : Promise.resolve()),
      read: () => (folder === core.state.dataDir ? core.state.data : undefined),
      commit: async (merged, base) => {
        // A change made after the run read the document is not in the merge: the run repeats on it.
        if (folder !== core.state.dataDir || core.state.data !== base) return false;
        await core.commit(merged as ZembraDocument, "sync");
        return true;
      },
      accountCurrency: (code) => {
        if (folder === core.state.dataDir && core.state.accountCurrency !== code) core.set({ accountCurrency: code });
      },
    }),
    lockOnPin,
    syncData: async () => {
      try {
        await syncRuns.requestFullSync(core.state.dataDir);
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
