// @vitest-environment node
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterEach, describe, expect, it, vi } from "vitest";
import { memoryStorage } from "../../tests/support/memoryStorage";
import { fetchWithTimeLimit } from "./http";
import { SessionClient } from "./session";

describe("fetchWithTimeLimit", () => {
  let server: Server | undefined;
  afterEach(() => {
    server?.closeAllConnections();
    server?.close();
  });

  let requests = 0;
  async function serve(answer: boolean): Promise<string> {
    requests = 0;
    server = createServer((_request, response) => {
      requests += 1;
      if (answer) response.end("ok");
    });
    await new Promise<void>((resolve) => server!.listen(0, "127.0.0.1", resolve));
    return `http://127.0.0.1:${(server.address() as AddressInfo).port}/`;
  }

  it.each([
    ["without a signal of the caller's", undefined],
    ["with a signal of the caller's that is never set", new AbortController().signal],
  ])("gives up on a service that accepts the request but never answers, %s", async (_name, signal) => {
    const url = await serve(false);
    await expect(fetchWithTimeLimit(200)(url, { signal })).rejects.toMatchObject({ name: "TimeoutError" });
  });

  it("passes answers through, and a caller's own signal ends the request sooner", async () => {
    const url = await serve(true);
    expect(await (await fetchWithTimeLimit(200)(url)).text()).toBe("ok");
    const caller = new AbortController();
    caller.abort();
    await expect(fetchWithTimeLimit(60_000)(url, { signal: caller.signal })).rejects.toMatchObject({
      name: "AbortError",
    });
  });

  it("lets the sign-in poll go on past a request that is never answered, and be cancelled", async () => {
    const url = await serve(false);
    const client = new SessionClient({
      hasHost: () => false,
      serviceBaseUrl: () => url.replace(/\/$/, ""),
      openUrl: async () => undefined,
      localStorage: memoryStorage,
      sessionStorage: memoryStorage,
      fetch: fetchWithTimeLimit(300),
    });
    const controller = new AbortController();
    const signIn = client.loginWithGoogle(undefined, true, controller.signal);
    // A second poll only goes out once the first one has been given up.
    await vi.waitFor(() => expect(requests).toBeGreaterThanOrEqual(2), { timeout: 8000, interval: 50 });
    controller.abort();
    await expect(signIn).rejects.toThrow("Canceled");
  }, 15_000);
});
