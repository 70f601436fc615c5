import { useRef } from "react";

/**
 * Runs one store action at a time (a second press while one is writing does nothing) and shows a failure
 * as the error's own message, else the given fallback.
 */
export function useStoreAction(showError: (text: string) => void) {
  const running = useRef(false);
  return async (work: () => Promise<void>, fallback: string): Promise<void> => {
    if (running.current) return;
    running.current = true;
    try {
      await work();
    } catch (error) {
      showError(error instanceof Error && error.message ? error.message : fallback);
    } finally {
      running.current = false;
    }
  };
}
