// @vitest-environment node
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterEach, describe, expect, it } from "vitest";
import { fetchWithTimeLimit } from "./http";

describe("fetchWithTimeLimit", () => {
  let server: Server | undefined;
  afterEach(() => {
    server?.closeAllConnections();
    server?.close();
  });

  async function serve(answer: boolean): Promise<string> {
    server = createServer((_request, response) => {
      if (answer) response.end("ok");
    });
    await new Promise<void>((resolve) => server!.listen(0, "127.0.0.1", resolve));
    return `http://127.0.0.1:${(server.address() as AddressInfo).port}/`;
  }

  it("gives up on a service that accepts the request but never answers", async () => {
    const url = await serve(false);
    await expect(fetchWithTimeLimit(200)(url)).rejects.toMatchObject({ name: "TimeoutError" });
  });

  it("passes answers through and leaves a caller's own signal in charge", async () => {
    const url = await serve(true);
    expect(await (await fetchWithTimeLimit(200)(url)).text()).toBe("ok");
    const caller = new AbortController();
    caller.abort();
    await expect(fetchWithTimeLimit(60_000)(url, { signal: caller.signal })).rejects.toMatchObject({
      name: "AbortError",
    });
  });
});
