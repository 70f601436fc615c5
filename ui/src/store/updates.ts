// The update check: once silently a little after start, and on demand with a toast for every outcome;
// and the host's side of installing an offered update.

import * as bridge from "../host/bridge";
import type { StoreCore } from "./core";
import type { StoreEnvironment } from "./environment";
import type { Toasts } from "./toasts";
import type { TextKey, UpdateInfo, UpdateOperations, UpdateProgress } from "./types";

export const UPDATE_CHECK_DELAY_MS = 2000;
/** The installer's name when the update check names none. */
export const DEFAULT_INSTALLER_NAME = "Zembra_Setup_x64.run";

export interface Updates extends UpdateOperations {
  /** Schedules the silent check; it runs once per store, even when the binding starts the store again. */
  schedule(): void;
  cancelSchedule(): void;
}

/** What installing needs from the host; tests give their own. */
export interface UpdateHost {
  downloadAndInstall(args: { url: string; fileName: string; signature?: string; size?: number }): Promise<unknown>;
  listenProgress(handler: (report: UpdateProgress) => void): Promise<() => Promise<void>>;
  closeWindow(): Promise<void>;
}

const bridgeUpdateHost: UpdateHost = {
  downloadAndInstall: (args) => bridge.callHost("download_and_install_update", args),
  listenProgress: (handler) => bridge.listenHostEvent("update-download-progress", (event) => handler(event.payload)),
  closeWindow: bridge.closeWindow,
};

export function createUpdates(core: StoreCore, env: StoreEnvironment, toasts: Toasts, host = bridgeUpdateHost): Updates {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let done = false;
  const toast = (key: TextKey, type?: "error") => toasts.show(env.translate(core.state.language, key), type);

  const checkForUpdates = async (manual: boolean) => {
    core.set({ isCheckingUpdate: true });
    try {
      const response = await env.fetch(env.updateCheckUrl());
      if (response.ok) {
        const info = (await response.json()) as UpdateInfo | null;
        if (info?.hasUpdate) core.set({ updateInfo: info });
        else if (manual) toast("update.latest");
      } else if (manual) {
        toast("update.checkFailed", "error");
      }
    } catch (error) {
      if (manual) toast("update.serverUnavailable", "error");
      else console.warn("Update check failed:", error);
    } finally {
      core.set({ isCheckingUpdate: false });
    }
  };

  const installUpdate = async (info: UpdateInfo) => {
    await host.downloadAndInstall({
      url: info.downloadUrl ?? "",
      fileName: info.fileName || DEFAULT_INSTALLER_NAME,
      signature: info.signature,
      size: typeof info.fileSize === "number" ? info.fileSize : undefined,
    });
  };

  const watchUpdateProgress = (handler: (report: UpdateProgress) => void) => {
    let stop: (() => Promise<void>) | null = null;
    let ended = false;
    host.listenProgress(handler).then(
      (stopListening) => {
        if (ended) void stopListening();
        else stop = stopListening;
      },
      (error: unknown) => console.warn("Update progress unavailable:", error),
    );
    return () => {
      ended = true;
      if (stop) void stop();
    };
  };

  return {
    checkForUpdates,
    dismissUpdateModal: () => core.set({ updateInfo: null }),
    installUpdate,
    watchUpdateProgress,
    closeWindowForUpdate: () => host.closeWindow().catch(() => undefined),
    schedule: () => {
      if (done || timer) return;
      timer = setTimeout(() => {
        timer = null;
        done = true;
        void checkForUpdates(false);
      }, UPDATE_CHECK_DELAY_MS);
    },
    cancelSchedule: () => {
      if (timer) clearTimeout(timer);
      timer = null;
    },
  };
}
