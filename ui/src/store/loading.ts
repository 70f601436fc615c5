// The loading screen: its stages and the transition that covers work with it.

import type { StoreCore } from "./core";
import { wait } from "./environment";
import type { LoadingOperations } from "./types";

/** The short stage before the screen fades in, the fade itself and the least time it stays. */
export const LOADING_FADE_IN_DELAY_MS = 20;
export const LOADING_FADE_MS = 300;

export interface Loading extends LoadingOperations {
  /** The start-up screen's fade out, once the first document is shown. */
  finishStartUp(): Promise<void>;
}

export function createLoading(core: StoreCore): Loading {
  const fadeOut = async () => {
    core.set({ loadingStage: "fade-out" });
    await wait(LOADING_FADE_MS);
    core.set({ loadingStage: "idle" });
  };
  return {
    setLoadingStage: (loadingStage) => core.set({ loadingStage }),
    // The cover lets clicks through as soon as it starts to fade, so the shell is usable at once.
    finishStartUp: fadeOut,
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
