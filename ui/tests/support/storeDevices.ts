// Devices of one account as the app runs them: each a whole store on a machine of its own (its Web
// Storage, its data folders, its network), syncing with the real service on loopback over HTTP and the
// live channel.

import { expect, vi } from "vitest";
import WebSocket from "ws";
import { applyChangesToText } from "../../src/cloud/documentFiles";
import { HybridClock, deviceIdIn } from "../../src/cloud/clock";
import { LiveSyncChannel, type LiveSocketConstructor } from "../../src/cloud/live";
import { SessionClient } from "../../src/cloud/session";
import { SyncEngine } from "../../src/cloud/sync";
import { SyncQueue } from "../../src/cloud/syncQueue";
import { completeDocument, makeFreshDocument, makeStartingDocument, serializeDocument } from "../../src/model/document";
import { createAppStore, type StoreHost } from "../../src/store/store";
import type { BackupFiles } from "../../src/store/environment";
import type { AppStore } from "../../src/store/types";
import { memoryStorage } from "./memoryStorage";
import type { SignedInSession } from "./service";

/** What one machine keeps: its Web Storage and its data folders; and whether its network is down. */
export interface Machine {
  local: Storage;
  session: Storage;
  folders: Map<string, string>;
  offline: boolean;
  /** The host's document store; by default the folders' texts, changed in place. */
  host?: StoreHost;
}

export function machine(): Machine {
  return { local: memoryStorage(), session: memoryStorage(), folders: new Map(), offline: false };
}

function folderStorage({ folders }: Machine): StoreHost {
  const loadDocument = async (folder?: string | null) => {
    const text = folders.get(folder || "default");
    return text === undefined ? makeFreshDocument() : completeDocument(JSON.parse(text));
  };
  return {
    readBootstrapConfig: async () => ({ data_dir: null, is_initialized: false }),
    writeBootstrapConfig: async () => true,
    createDataFolder: async (folder) => folders.set(folder, serializeDocument(makeStartingDocument())),
    loadDocument,
    saveDocument: async (document, folder) => folders.set(folder || "default", serializeDocument(document)),
    applyDocumentChanges: async (changes, folder) =>
      folders.set(folder || "default", applyChangesToText(folders.get(folder || "default") ?? null, changes)),
  };
}

const running: Array<{ stop: () => void; live: LiveSyncChannel }> = [];

/** Starts the app's store on a machine signed in to the account, and waits until it has loaded. */
export async function startApp(
  serviceUrl: string,
  account: SignedInSession,
  on: Machine,
  backupFiles?: Partial<BackupFiles>,
): Promise<AppStore> {
  const baseUrl = () => serviceUrl;
  const session = new SessionClient({
    hasHost: () => false,
    serviceBaseUrl: baseUrl,
    localStorage: () => on.local,
    sessionStorage: () => on.session,
  });
  if (!session.getStoredUser()) await session.saveAuthSession(account, false);
  const device = { deviceId: deviceIdIn(on.local), clock: new HybridClock(on.local) };
  const engine = new SyncEngine({
    session,
    fetch: (input, init) => (on.offline ? Promise.reject(new TypeError("Failed to fetch")) : fetch(input, init)),
    serviceBaseUrl: baseUrl,
    localStorage: () => on.local,
    deviceClock: () => device,
  });
  const live = new LiveSyncChannel({
    WebSocket: WebSocket as unknown as LiveSocketConstructor,
    serviceBaseUrl: baseUrl,
    getAccessToken: () => session.getAccessToken(),
    refreshAccessToken: () => session.refreshAccessToken(),
  });
  const store = createAppStore({
    host: on.host ?? folderStorage(on),
    backupFiles,
    cloud: {
      getStoredUser: () => session.getStoredUser(),
      clearAuthSession: () => session.clearAuthSession(),
      createSyncRuns: (documentOf) => new SyncQueue({ engine, documentOf }),
      subscribeLive: (listener) => live.subscribe(listener),
      deviceClock: () => device,
    },
    environment: { storage: on.local, updateCheckUrl: () => `${serviceUrl}/api/updates/check?platform=desktop&version=0.12.0` },
  });
  running.push({ stop: store.start(), live });
  await vi.waitFor(() => expect(store.getState().loadingStage).toBe("idle"), { timeout: 60_000, interval: 20 });
  return store;
}

/** Stops every app started, as a kill would: their stores and live channels. */
export function stopApps(): void {
  for (const app of running.splice(0)) {
    app.stop();
    app.live.disconnect();
  }
}
