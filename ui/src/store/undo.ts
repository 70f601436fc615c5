// Undo of the user's own changes on this device: each recorded data operation keeps what it did record by
// record, and undoing commits those records as they were, as a new local change that is written and synced
// like any other. Changes that arrive by sync are never undone, and an undo that would overwrite one is refused.

import { undoneDocument, undoStepOf, type UndoKind, type UndoStep } from "../model/undoSteps";
import type { StoreCore } from "./core";
import type { StoreEnvironment } from "./environment";
import type { Toasts } from "./toasts";
import type { TextKey, UndoOperations } from "./types";

export const UNDO_LIMIT = 20;
/** Long enough to read the toast and reach its button. */
export const UNDO_TOAST_MS = 6000;

const KIND_TEXT: Record<UndoKind, TextKey> = { add: "undo.added", edit: "undo.changed", delete: "undo.deleted" };

export interface Undo extends UndoOperations {
  /** The operations with each call's change recorded for undo. */
  recorded<T extends object>(operations: T): T;
}

export function createUndo(core: StoreCore, env: Pick<StoreEnvironment, "translate">, toasts: Toasts): Undo {
  let steps: UndoStep[] = [];
  let recording = 0;
  const text = (key: TextKey) => env.translate(core.state.language, key);

  core.onCommit(({ before, after, origin }) => {
    // Another document (a start, a switch of account, a reset read back): nothing before it can be undone.
    if (origin === "load") steps = [];
    if (origin !== "local" || recording === 0) return;
    const step = undoStepOf(before, after);
    if (!step) return;
    steps.push(step);
    if (steps.length > UNDO_LIMIT) steps.shift();
    toasts.show(text(KIND_TEXT[step.kind]), "success", UNDO_TOAST_MS, true);
  });

  const record =
    <A extends unknown[], R>(operation: (...args: A) => Promise<R>) =>
    async (...args: A): Promise<R> => {
      recording += 1;
      try {
        return await operation(...args);
      } finally {
        recording -= 1;
      }
    };

  return {
    recorded<T extends object>(operations: T): T {
      const wrapped: Record<string, unknown> = {};
      for (const [name, operation] of Object.entries(operations)) {
        wrapped[name] = typeof operation === "function" ? record(operation as (...args: unknown[]) => Promise<unknown>) : operation;
      }
      return wrapped as T;
    },

    async undoLastChange() {
      const step = steps.pop();
      if (!step) {
        toasts.show(text("undo.nothing"), "error");
        return;
      }
      const undone = undoneDocument(core.state.data, step);
      if (!undone) {
        // The older steps hold versions older still: none of them could be undone safely either.
        steps = [];
        toasts.show(text("undo.conflict"), "error");
        return;
      }
      try {
        await core.commit(undone, "local");
        toasts.show(text("undo.done"));
      } catch (error) {
        toasts.show(error instanceof Error && error.message ? error.message : text("undo.failed"), "error");
      }
    },
  };
}
