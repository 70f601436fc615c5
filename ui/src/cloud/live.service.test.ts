// @vitest-environment node
// The live channel against the real account service: a change pushed by another device is announced.
import { afterAll, beforeAll, expect, test, vi } from "vitest";
import WebSocket from "ws";
import { httpRequest, signUp, startService, type RunningService } from "../../tests/support/service";
import { LiveSyncChannel, type LiveSocketConstructor } from "./live";

let service: RunningService;

beforeAll(async () => {
  service = await startService();
});

afterAll(async () => {
  await service?.stop();
});

function channelWith(token: string) {
  return new LiveSyncChannel({
    WebSocket: WebSocket as unknown as LiveSocketConstructor,
    serviceBaseUrl: () => service.baseUrl,
    getAccessToken: async () => token,
    refreshAccessToken: async () => null,
  });
}

test("a change pushed by another device reaches every listener", async () => {
  const session = await signUp(service.baseUrl, { email: "live@example.test", password: "long enough secret" });
  const channel = channelWith(session.accessToken);
  const listener = vi.fn();
  const unsubscribe = channel.subscribe(listener);
  try {
    await vi.waitFor(() => expect(channel.socket?.readyState).toBe(WebSocket.OPEN));
    // The opening's own catch-up call.
    await vi.waitFor(() => expect(listener).toHaveBeenCalledTimes(1));
    const pushed = await httpRequest(
      `${service.baseUrl}/api/sync/push`,
      "POST",
      JSON.stringify({
        transactions: [{ id: "tx-elsewhere", profileId: "default", type: "income", amount: 5, date: "2025-03-01" }],
      }),
      { "Content-Type": "application/json", Authorization: `Bearer ${session.accessToken}` },
    );
    expect(pushed.status).toBe(200);
    await vi.waitFor(() => expect(listener).toHaveBeenCalledTimes(2), { timeout: 5000 });
  } finally {
    unsubscribe();
  }
});

test("a refused token makes the channel retry instead of giving up", async () => {
  const channel = channelWith("not a token the service issued");
  channel.subscribe(() => undefined);
  try {
    await vi.waitFor(() => expect(channel.reconnectAttempts).toBe(1), { timeout: 5000 });
    expect(channel.reconnectTimer).not.toBeNull();
  } finally {
    channel.disconnect();
  }
});
