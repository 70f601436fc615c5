// A stand-in for the injected host object, for tests: answers commands from a table and records every call.
import { afterEach, beforeEach, vi } from "vitest";
import type { HostEvent, ZembraHost } from "../../src/host/bridge";

export type CommandHandler = (args: Record<string, unknown>) => unknown;

export class FakeHost implements ZembraHost {
  readonly calls: Array<{ command: string; args: Record<string, unknown> | undefined }> = [];
  readonly listeners = new Map<number, { event: string; handler: (event: HostEvent) => void }>();
  readonly config = { serviceUrl: "http://127.0.0.1:9", websiteUrl: "", version: "0.12.0" };
  private nextListenerId = 1;

  constructor(private readonly handlers: Record<string, CommandHandler> = {}) {}

  /** Rejects as the host's `call` does: with {code, message}; a handler that throws a text fails with "failed". */
  async call(command: string, args?: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ command, args });
    const handler = this.handlers[command];
    if (!handler) throw { code: "unknown_command", message: `Unknown command: ${command}` };
    try {
      return await handler(args ?? {});
    } catch (error) {
      throw typeof error === "string" ? { code: "failed", message: error } : error;
    }
  }

  async invoke(command: string, args?: Record<string, unknown>): Promise<unknown> {
    return this.call(command, args).catch((error: { message: string }) => {
      throw error.message;
    });
  }

  async listen(event: string, handler: (event: HostEvent) => void): Promise<number> {
    const id = this.nextListenerId++;
    this.listeners.set(id, { event, handler });
    return id;
  }

  async unlisten(_event: string, id: number): Promise<void> {
    this.listeners.delete(id);
  }

  emit(event: string, payload: unknown): void {
    for (const [id, listener] of this.listeners) if (listener.event === event) listener.handler({ event, id, payload });
  }
}

export function rejecting(text: string, code = "failed"): CommandHandler {
  return () => {
    throw { code, message: text };
  };
}

export function installHost(host: FakeHost): FakeHost {
  window.zembraHost = host;
  return host;
}

/** Each test starts without a host and with empty Web Storage; the bridge's logging stays quiet. */
export function clearHostBetweenTests(): void {
  beforeEach(() => {
    localStorage.clear();
    delete window.zembraHost;
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.restoreAllMocks();
  });
}
