// @vitest-environment node
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import WebSocket, { WebSocketServer } from "ws";
import type { AddressInfo } from "node:net";
import { LiveSyncChannel, PING_MESSAGE, liveChannelUrl, reconnectDelay, type LiveSocket, type LiveSocketConstructor } from "./live";

const RealSocket = WebSocket as unknown as LiveSocketConstructor;

/** A WebSocket server on 127.0.0.1 that records what each connection receives, for the channel's own rules. */
async function startSocketServer() {
  const server = new WebSocketServer({ host: "127.0.0.1", port: 0 });
  await new Promise<void>((resolve) => server.once("listening", () => resolve()));
  const received: string[] = [];
  const urls: string[] = [];
  server.on("connection", (socket, request) => {
    urls.push(request.url ?? "");
    socket.on("message", (data) => received.push(data.toString()));
  });
  const { port } = server.address() as AddressInfo;
  return {
    baseUrl: `http://127.0.0.1:${port}`,
    received,
    urls,
    connections: () => server.clients.size,
    sendToAll: (text: string) => server.clients.forEach((client) => client.send(text)),
    dropAll: () => server.clients.forEach((client) => client.terminate()),
    close: () =>
      new Promise<void>((resolve) => {
        server.clients.forEach((client) => client.terminate());
        server.close(() => resolve());
      }),
  };
}

type SocketServer = Awaited<ReturnType<typeof startSocketServer>>;

function channelFor(server: SocketServer, token: string | null = "token one") {
  return new LiveSyncChannel({
    WebSocket: RealSocket,
    serviceBaseUrl: () => server.baseUrl,
    getAccessToken: async () => token,
    refreshAccessToken: async () => null,
  });
}

function openSocketOf(channel: LiveSyncChannel) {
  return vi.waitFor(() => {
    expect(channel.socket?.readyState).toBe(WebSocket.OPEN);
  });
}

describe("address", () => {
  test.each([
    ["https becomes wss", "https://sync.example.test", "a b/c", "wss://sync.example.test/api/sync/ws?token=a%20b%2Fc"],
    ["http becomes ws", "http://127.0.0.1:8080", "t", "ws://127.0.0.1:8080/api/sync/ws?token=t"],
  ])("%s", (_name, base, token, expected) => {
    expect(liveChannelUrl(base, token)).toBe(expected);
  });
});

describe("against a socket server on loopback", () => {
  let server: SocketServer;
  let channel: LiveSyncChannel;

  beforeEach(async () => {
    server = await startSocketServer();
    channel = channelFor(server);
  });

  afterEach(async () => {
    channel.disconnect();
    vi.useRealTimers();
    await server.close();
  });

  test("connects with the token in the address", async () => {
    channel.subscribe(() => undefined);
    await openSocketOf(channel);
    expect(server.urls).toEqual(["/api/sync/ws?token=token%20one"]);
  });

  test("SYNC_UPDATE with further members calls every listener once; other frames are ignored", async () => {
    const first = vi.fn();
    const second = vi.fn();
    channel.subscribe(first);
    channel.subscribe(second);
    await openSocketOf(channel);
    // The opening itself: whatever was sent before it is caught up.
    await vi.waitFor(() => expect(first).toHaveBeenCalledTimes(1));
    server.sendToAll("not json");
    server.sendToAll(JSON.stringify({ type: "OTHER" }));
    server.sendToAll("null");
    server.sendToAll(JSON.stringify({ type: "SYNC_UPDATE", changed: ["transactions"] }));
    await vi.waitFor(() => expect(first).toHaveBeenCalledTimes(2));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(first).toHaveBeenCalledTimes(2);
    expect(second).toHaveBeenCalledTimes(2);
  });

  test("pings every 25 s while open", async () => {
    channel.subscribe(() => undefined);
    await openSocketOf(channel);
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    channel.startPing();
    vi.advanceTimersByTime(24_999);
    vi.advanceTimersByTime(1);
    vi.useRealTimers();
    await vi.waitFor(() => expect(server.received).toEqual([PING_MESSAGE]));
    expect(PING_MESSAGE).toBe('{"type":"PING"}');
  });

  test("overlapping connects leave one socket", async () => {
    await Promise.all([channel.connect(), channel.connect(), channel.connect()]);
    await openSocketOf(channel);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(server.connections()).toBe(1);
  });

  test("a disconnect while the token is awaited, then a new subscription, still connects once", async () => {
    const unsubscribe = channel.subscribe(() => undefined);
    unsubscribe();
    channel.subscribe(() => undefined);
    await openSocketOf(channel);
    expect(server.connections()).toBe(1);
  });

  test("ending the last subscription closes the socket and schedules no reconnect", async () => {
    const unsubscribeFirst = channel.subscribe(() => undefined);
    const unsubscribeSecond = channel.subscribe(() => undefined);
    await openSocketOf(channel);
    unsubscribeFirst();
    expect(channel.socket).not.toBeNull();
    unsubscribeSecond();
    expect(channel.socket).toBeNull();
    await vi.waitFor(() => expect(server.connections()).toBe(0));
    expect(channel.reconnectTimer).toBeNull();
  });

  test("subscribing while the socket closes opens no second connection; the close schedules the reconnect", async () => {
    channel.subscribe(() => undefined);
    await openSocketOf(channel);
    const closing = channel.socket!;
    closing.close();
    expect(closing.readyState).toBe(WebSocket.CLOSING);
    channel.subscribe(() => undefined);
    expect(channel.socket).toBe(closing);
    await vi.waitFor(() => expect(channel.reconnectTimer).not.toBeNull());
    expect(channel.reconnectAttempts).toBe(1);
  });

  test("a dropped connection comes back after 1.5 s, resets the count and catches up what it missed", async () => {
    const listener = vi.fn();
    channel.subscribe(listener);
    await openSocketOf(channel);
    const dropped = channel.socket;
    server.dropAll();
    await vi.waitFor(() => expect(channel.reconnectAttempts).toBe(1));
    listener.mockClear();
    // A notice sent while the device is away never reaches it; the reopening stands in for it.
    server.sendToAll(JSON.stringify({ type: "SYNC_UPDATE" }));
    await vi.waitFor(() => expect(channel.socket).not.toBe(dropped), { timeout: 5000 });
    await openSocketOf(channel);
    expect(channel.reconnectAttempts).toBe(0);
    await vi.waitFor(() => expect(listener).toHaveBeenCalledTimes(1));
  });

  test("no ping goes out while connecting or closing", async () => {
    await channel.connect();
    const socket = channel.socket!;
    expect(socket.readyState).toBe(WebSocket.CONNECTING);
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    channel.startPing();
    vi.advanceTimersByTime(25_000);
    vi.useRealTimers();
    await openSocketOf(channel);
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    channel.startPing();
    socket.close();
    expect(socket.readyState).toBe(WebSocket.CLOSING);
    vi.advanceTimersByTime(25_000);
    vi.useRealTimers();
    await vi.waitFor(() => expect(socket.readyState).toBe(WebSocket.CLOSED));
    expect(server.received).toEqual([]);
  });

  test("a socket that cannot be made is logged and retried", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const broken = new LiveSyncChannel({
      WebSocket: RealSocket,
      serviceBaseUrl: () => "http://bad host name",
      getAccessToken: async () => "t",
      refreshAccessToken: async () => null,
    });
    await broken.connect();
    expect(error).toHaveBeenCalledWith("WebSocket connection error:", expect.any(Error));
    expect(broken.reconnectAttempts).toBe(1);
    broken.disconnect();
    error.mockRestore();
  });

  test("without a token no socket is made and no reconnect is scheduled", async () => {
    const tokenless = channelFor(server, null);
    await tokenless.connect();
    expect(tokenless.socket).toBeNull();
    expect(tokenless.reconnectTimer).toBeNull();
  });
});

test("a listener that throws is logged and the others still run", () => {
  const channel = new LiveSyncChannel({ getAccessToken: async () => null, refreshAccessToken: async () => null });
  const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
  const after = vi.fn();
  channel.listeners.add(() => {
    throw new Error("boom");
  });
  channel.listeners.add(after);
  channel.notifyListeners();
  expect(after).toHaveBeenCalledTimes(1);
  expect(error).toHaveBeenCalledWith("Error in sync listener:", expect.any(Error));
  error.mockRestore();
});

/** Stands in for the socket only where timing is the subject: the reconnect delays. */
class ScriptedSocket implements LiveSocket {
  static made: ScriptedSocket[] = [];
  readyState = 0;
  onopen: ((event: unknown) => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  onclose: ((event: unknown) => void) | null = null;
  constructor(readonly url: string) {
    ScriptedSocket.made.push(this);
  }
  send() {}
  close() {
    this.readyState = 3;
    this.onclose?.({});
  }
  open() {
    this.readyState = 1;
    this.onopen?.({});
  }
}

describe("reconnect delays", () => {
  let channel: LiveSyncChannel;

  beforeEach(() => {
    vi.useFakeTimers();
    ScriptedSocket.made = [];
    channel = new LiveSyncChannel({
      WebSocket: ScriptedSocket,
      serviceBaseUrl: () => "http://127.0.0.1:1",
      getAccessToken: async () => "t",
      refreshAccessToken: async () => null,
    });
  });

  afterEach(() => {
    channel.disconnect();
    vi.useRealTimers();
  });

  const lastSocket = () => ScriptedSocket.made[ScriptedSocket.made.length - 1];

  test.each([
    [1, 1500],
    [2, 2250],
    [3, 3375],
    [4, 5062.5],
    [5, 7593.75],
    [6, 10_000],
    [7, 10_000],
    [12, 10_000],
  ])("attempt %i waits %f ms", async (attempt, delay) => {
    await channel.connect();
    channel.reconnectAttempts = attempt - 1;
    lastSocket().close();
    expect(channel.reconnectAttempts).toBe(attempt);
    expect(reconnectDelay(attempt)).toBe(delay);
    // Timers run on whole milliseconds.
    await vi.advanceTimersByTimeAsync(Math.floor(delay) - 1);
    expect(ScriptedSocket.made).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(ScriptedSocket.made).toHaveLength(2);
  });

  test("failures in a row grow the delay; an opening resets it", async () => {
    await channel.connect();
    for (const delay of [1500, 2250, 3375]) {
      lastSocket().close();
      await vi.advanceTimersByTimeAsync(delay);
    }
    expect(channel.reconnectAttempts).toBe(3);
    lastSocket().open();
    expect(channel.reconnectAttempts).toBe(0);
    lastSocket().close();
    expect(vi.getTimerCount()).toBe(1);
    await vi.advanceTimersByTimeAsync(1500);
    expect(ScriptedSocket.made).toHaveLength(5);
  });
});
