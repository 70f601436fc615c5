// The one toast at the bottom of the window: shown, closed after its time, then cleared after its fade.

import type { StoreCore } from "./core";
import { failureTextKey } from "./failures";
import type { AppNotification, NotificationType, TextKey, ToastOperations } from "./types";

export const TOAST_DURATION_MS = 3200;
export const TOAST_CLOSING_MS = 200;

export interface Toasts extends ToastOperations {
  show(text: string, type?: NotificationType, durationMs?: number, offersUndo?: boolean): void;
}

export function createToasts(core: StoreCore, now: () => Date, translate: (key: TextKey) => string): Toasts {
  let closeTimer: ReturnType<typeof setTimeout> | null = null;
  let clearTimer: ReturnType<typeof setTimeout> | null = null;
  let lastId = 0;

  const clearTimers = () => {
    if (closeTimer) clearTimeout(closeTimer);
    if (clearTimer) clearTimeout(clearTimer);
    closeTimer = null;
    clearTimer = null;
  };
  const close = () => {
    core.set({ isNotificationClosing: true });
    clearTimer = setTimeout(() => {
      clearTimer = null;
      core.set({ notification: null, isNotificationClosing: false });
    }, TOAST_CLOSING_MS);
  };
  const show = (text: string, type: NotificationType = "success", durationMs = TOAST_DURATION_MS, offersUndo = false) => {
    clearTimers();
    // Two toasts in one millisecond still get distinct ids.
    const id = Math.max(now().getTime(), lastId + 1);
    lastId = id;
    const notification: AppNotification = offersUndo ? { id, text, type, undo: true } : { id, text, type };
    core.set({ notification, isNotificationClosing: false });
    closeTimer = setTimeout(() => {
      closeTimer = null;
      close();
    }, durationMs);
  };
  return {
    show,
    showNotification: (text, type, durationMs) => show(text, type, durationMs),
    showFailure: (error, fallback) => show(translate(failureTextKey(error, fallback)), "error"),
    hideNotification: () => {
      clearTimers();
      close();
    },
  };
}
