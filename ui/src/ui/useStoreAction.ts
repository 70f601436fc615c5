import { useRef } from "react";
import type { TextKey } from "./i18n";

/** Shows a failed action: the text of its failure's code, or the action's own text. */
export type ShowFailure = (error: unknown, fallback: TextKey) => void;

/**
 * Runs one store action at a time (a second press while one is writing does nothing) and hands a failure,
 * with the action's own text, to `showFailure`.
 */
export function useStoreAction(showFailure: ShowFailure) {
  const running = useRef(false);
  return async (work: () => Promise<void>, fallback: TextKey): Promise<void> => {
    if (running.current) return;
    running.current = true;
    try {
      await work();
    } catch (error) {
      showFailure(error, fallback);
    } finally {
      running.current = false;
    }
  };
}
