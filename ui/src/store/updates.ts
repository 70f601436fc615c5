// The update check: once silently a little after start, and on demand with a toast for every outcome.

import type { StoreCore } from "./core";
import type { StoreEnvironment } from "./environment";
import type { Toasts } from "./toasts";
import type { TextKey, UpdateInfo, UpdateOperations } from "./types";

export const UPDATE_CHECK_DELAY_MS = 2000;

export interface Updates extends UpdateOperations {
  /** Schedules the silent check; it runs once per store, even when the binding starts the store again. */
  schedule(): void;
  cancelSchedule(): void;
}

export function createUpdates(core: StoreCore, env: StoreEnvironment, toasts: Toasts): Updates {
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

  return {
    checkForUpdates,
    dismissUpdateModal: () => core.set({ updateInfo: null }),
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
