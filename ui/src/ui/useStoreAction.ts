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
  // Starts the work and returns nothing: every outcome ends here, so an event handler has no promise to drop.
  return (work: () => Promise<void>, fallback: TextKey): void => {
    if (running.current) return;
    running.current = true;
    work()
      .catch((error: unknown) => showFailure(error, fallback))
      .finally(() => {
        running.current = false;
      });
  };
}
