import { expect, test, vi } from "vitest";
import { createAppStore } from "./store";

test("a session the service ended takes the app back to the sign-in view with a toast that says why", async () => {
  let ended: (() => void) | null = null;
  let user: { id: string; email: string } | null = { id: "ann", email: "ann@example.test" };
  const store = createAppStore({
    environment: { fetch: () => Promise.reject(new TypeError("Failed to fetch")) },
    cloud: {
      getStoredUser: () => user,
      subscribeSessionEnded: (listener) => {
        ended = listener;
        return () => (ended = null);
      },
    },
  });
  const stop = store.start();
  await vi.waitFor(() => expect(store.getState().loadingStage).toBe("idle"), { timeout: 10_000 });
  expect(store.getState().currentUser?.id).toBe("ann");

  user = null; // the session client forgot it before telling
  ended!();
  await vi.waitFor(() =>
    expect(store.getState().notification).toMatchObject({
      text: "You were signed out: the account was signed out everywhere, its password changed or the account deleted",
      type: "error",
    }),
  );
  expect(store.getState()).toMatchObject({ currentUser: null, dataDir: null });

  stop();
  expect(ended).toBeNull();
});
