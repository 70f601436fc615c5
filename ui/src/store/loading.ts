// The loading screen: its stages and the transition that covers work with it.

import type { StoreCore } from "./core";
import { wait } from "./environment";
import type { LoadingOperations } from "./types";

/** The short stage before the screen fades in, the fade itself and the least time it stays. */
export const LOADING_FADE_IN_DELAY_MS = 20;
export const LOADING_FADE_MS = 300;
/**
 * The start-up cover shows only the window's background this long before its spinner appears: a start that ends
 * within the second a user waits without feedback shows its first screen at once, neither a flashed spinner nor a
 * fade holding it back.
 */
export const START_SPINNER_DELAY_MS = 1000;

export interface Loading extends LoadingOperations {
  /** The start-up screen's end, once the first document is shown: resolves when the first screen has had time to draw. */
  finishStartUp(): Promise<void>;
}

export function createLoading(core: StoreCore, now: () => Date): Loading {
  const coverUpSince = now().getTime();
  const fadeOut = async () => {
    core.set({ loadingStage: "fade-out" });
    await wait(LOADING_FADE_MS);
    core.set({ loadingStage: "idle" });
  };
  return {
    setLoadingStage: (loadingStage) => core.set({ loadingStage }),
    // The cover lets clicks through as soon as it starts to fade, so the shell is usable at once. A cover
    // that has shown nothing but the background yet is not faded: that would only hold the shell back.
    finishStartUp: async () => {
      const blank = now().getTime() - coverUpSince < START_SPINNER_DELAY_MS;
      if (blank) core.set({ loadingStage: "idle" });
      else await fadeOut();
      performance.mark("zembra:cover-gone");
      // What follows the start waits as long as a fade would have, until the first screen is drawn.
      if (blank) await wait(LOADING_FADE_MS);
    },
    /** Whatever the work does, the screen fades out: a failure reaches the caller only after the screen is gone. */
    runWithLoadingTransition: async <T>(work: () => Promise<T>): Promise<T> => {
      core.set({ loadingStage: "fade-in" });
      await wait(LOADING_FADE_IN_DELAY_MS);
      core.set({ loadingStage: "visible" });
      await wait(LOADING_FADE_MS);
      try {
        const [result] = await Promise.all([work(), wait(LOADING_FADE_MS)]);
        return result;
      } finally {
        await fadeOut();
      }
    },
  };
}
