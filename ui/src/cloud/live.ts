// The live change channel: one WebSocket to the service that only says "your data changed, pull now".
// It pings to stay alive and reconnects with a growing delay while anyone is subscribed.

import { serviceBaseUrl } from "./config";
import { getAccessToken, refreshAccessToken } from "./session";

export const PING_INTERVAL_MS = 25_000;
export const PING_MESSAGE = JSON.stringify({ type: "PING" });
const SYNC_UPDATE = "SYNC_UPDATE";
const FIRST_RECONNECT_DELAY_MS = 1000;
const RECONNECT_GROWTH = 1.5;
const MAX_RECONNECT_DELAY_MS = 10_000;

/** Delay before the given reconnect attempt (1 for the first after a successful opening). */
export function reconnectDelay(attempt: number): number {
  return Math.min(FIRST_RECONNECT_DELAY_MS * RECONNECT_GROWTH ** attempt, MAX_RECONNECT_DELAY_MS);
}

/** The WebSocket members the channel uses; the browser's class and the `ws` package both fit. */
export interface LiveSocket {
  readonly readyState: number;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onclose: ((event: unknown) => void) | null;
  send(data: string): void;
  close(): void;
}

export type LiveSocketConstructor = new (url: string) => LiveSocket;

const CONNECTING = 0;
const OPEN = 1;
const CLOSED = 3;

export interface LiveChannelOptions {
  WebSocket?: LiveSocketConstructor;
  serviceBaseUrl?: () => string;
  getAccessToken?: () => Promise<string | null>;
  refreshAccessToken?: () => Promise<string | null>;
}

/** The channel's address: the service base with "http" turned into "ws", and the token as the query. */
export function liveChannelUrl(base: string, token: string): string {
  return `${base.replace(/^http/, "ws")}/api/sync/ws?token=${encodeURIComponent(token)}`;
}

function isSyncUpdate(data: unknown): boolean {
  if (typeof data !== "string") return false;
  try {
    const message = JSON.parse(data) as unknown;
    return typeof message === "object" && message !== null && (message as { type?: unknown }).type === SYNC_UPDATE;
  } catch {
    return false;
  }
}

export class LiveSyncChannel {
  socket: LiveSocket | null = null;
  readonly listeners = new Set<() => void>();
  reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  pingTimer: ReturnType<typeof setInterval> | null = null;
  isExplicitlyClosed = false;
  reconnectAttempts = 0;
  /** Set while `connect` awaits a token, so an overlapping `connect` cannot make a second socket. */
  private isAwaitingToken = false;
  private readonly options: Required<Omit<LiveChannelOptions, "WebSocket">> & Pick<LiveChannelOptions, "WebSocket">;

  constructor(options: LiveChannelOptions = {}) {
    this.options = {
      WebSocket: options.WebSocket,
      serviceBaseUrl: options.serviceBaseUrl ?? serviceBaseUrl,
      getAccessToken: options.getAccessToken ?? getAccessToken,
      refreshAccessToken: options.refreshAccessToken ?? refreshAccessToken,
    };
  }

  /** Adds a listener, connecting when there is no usable socket; returns the unsubscribe operation. */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    if (!this.socket || this.socket.readyState === CLOSED) void this.connect();
    return () => {
      this.listeners.delete(listener);
      if (this.listeners.size === 0) this.disconnect();
    };
  }

  async connect(): Promise<void> {
    if (this.socket && (this.socket.readyState === OPEN || this.socket.readyState === CONNECTING)) return;
    this.isExplicitlyClosed = false;
    // Another connect is waiting for its token; with the flag cleared above, it makes the socket.
    if (this.isAwaitingToken) return;
    this.isAwaitingToken = true;
    let token: string | null = null;
    try {
      token = (await this.options.getAccessToken()) ?? (await this.options.refreshAccessToken());
    } catch (error) {
      console.error("WebSocket connection error:", error);
    } finally {
      this.isAwaitingToken = false;
    }
    // A disconnect while the token was awaited wins: the channel stays idle.
    if (!token || this.isExplicitlyClosed) return;

    let socket: LiveSocket;
    try {
      const SocketClass = this.options.WebSocket ?? (globalThis.WebSocket as unknown as LiveSocketConstructor);
      socket = new SocketClass(liveChannelUrl(this.options.serviceBaseUrl(), token));
    } catch (error) {
      console.error("WebSocket connection error:", error);
      this.scheduleReconnect();
      return;
    }
    this.socket = socket;
    // Events of a socket the channel has already forgotten must not touch the current one.
    socket.onopen = () => {
      if (this.socket !== socket) return;
      this.reconnectAttempts = 0;
      this.startPing();
      // Notices sent while this device had no connection were lost: every opening is a notice to catch up.
      this.notifyListeners();
    };
    socket.onmessage = (event) => {
      if (this.socket === socket && isSyncUpdate(event.data)) this.notifyListeners();
    };
    socket.onerror = () => {
      if (this.socket === socket) socket.close();
    };
    socket.onclose = () => {
      if (this.socket !== socket) return;
      this.stopPing();
      if (!this.isExplicitlyClosed) this.scheduleReconnect();
    };
  }

  disconnect(): void {
    this.isExplicitlyClosed = true;
    this.stopPing();
    if (this.reconnectTimer !== null) {
      clearTimeout(this.reconnectTimer);
      this.reconnectTimer = null;
    }
    const socket = this.socket;
    this.socket = null;
    socket?.close();
  }

  notifyListeners(): void {
    for (const listener of [...this.listeners]) {
      try {
        listener();
      } catch (error) {
        console.error("Error in sync listener:", error);
      }
    }
  }

  startPing(): void {
    this.stopPing();
    this.pingTimer = setInterval(() => {
      if (this.socket?.readyState === OPEN) this.socket.send(PING_MESSAGE);
    }, PING_INTERVAL_MS);
  }

  stopPing(): void {
    if (this.pingTimer !== null) {
      clearInterval(this.pingTimer);
      this.pingTimer = null;
    }
  }

  scheduleReconnect(): void {
    if (this.reconnectTimer !== null || this.isExplicitlyClosed) return;
    this.reconnectAttempts += 1;
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      void this.connect();
    }, reconnectDelay(this.reconnectAttempts));
  }
}

/** The page's one channel. */
export const liveSyncChannel = new LiveSyncChannel();
