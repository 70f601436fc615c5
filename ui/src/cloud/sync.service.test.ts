// The sync engine against the real account service on loopback. Documents live in the bridge's Web Storage
// fallback (there is no host in these tests); each "device" is its own data folder.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { loadDocument, saveDocument } from "./documentFiles";
import type { LoadedDocument, Transaction } from "../model/document";
import { httpRequest, signUp, startService, type RunningService, type SignedInSession } from "../../tests/support/service";
import { LAST_SYNC_KEY, SessionClient } from "./session";
import { SyncEngine } from "./sync";

let service: RunningService;

beforeAll(async () => {
  service = await startService();
});

afterAll(async () => {
  await service?.stop();
});

function transaction(id: string, amount = 10): Transaction {
  return { id, type: "expense", amount, date: "2025-03-01", description: "", createdAt: "2025-03-01T10:00:00.000Z" };
}

function documentWith(transactions: Transaction[]): LoadedDocument {
  return {
    settings: { initialBalance: 0, currency: "RUB", createdAt: "2025-01-01T00:00:00.000Z" },
    transactions,
    categories: [{ id: "cat-1", name: "Food", type: "expense", icon: "restaurant", color: "#FF0000", monthlyLimit: 500, updatedAt: 1000 }],
    goals: [],
    activities: [],
  };
}

const ids = (document: LoadedDocument | undefined) => document?.transactions.map((record) => record.id);

interface Device {
  engine: SyncEngine;
  session: SessionClient;
  requests: string[];
  setOffline(offline: boolean): void;
}

interface DeviceOptions {
  /** An answer in place of the service's, for statuses the real service has no reason to send. */
  respond?: (path: string, method: string) => Response | undefined;
  /** Milliseconds a request of this kind spends on a slow network before it reaches the service. */
  latency?: (request: string) => number;
}

/** A page signed in to the account, with a fetch that logs requests as they reach the service. */
function device(options: DeviceOptions = {}): Device {
  const requests: string[] = [];
  let offline = false;
  const fetchThrough: typeof fetch = async (input, init) => {
    const method = init?.method ?? "GET";
    const path = new URL(String(input)).pathname;
    const pushKind = path === "/api/sync/push" ? (String(init?.body).includes('"profiles"') ? " full" : " tombstones") : "";
    const request = `${method} ${path}${pushKind}`;
    const latency = options.latency?.(request) ?? 0;
    if (latency) await new Promise((resolve) => setTimeout(resolve, latency));
    requests.push(request);
    if (offline) throw new TypeError("Failed to fetch");
    return options.respond?.(path, method) ?? fetch(input, init);
  };
  const session = new SessionClient({ hasHost: () => false, serviceBaseUrl: () => service.baseUrl, fetch: fetchThrough });
  const engine = new SyncEngine({ session, serviceBaseUrl: () => service.baseUrl, fetch: fetchThrough });
  return { engine, session, requests, setOffline: (value) => (offline = value) };
}

let account: SignedInSession;
let accountNumber = 0;

beforeEach(async () => {
  localStorage.clear();
  sessionStorage.clear();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  accountNumber += 1;
  account = await signUp(service.baseUrl, { email: `sync${accountNumber}@example.test`, password: "long enough secret" });
  await new SessionClient({ hasHost: () => false }).saveAuthSession(account, false);
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe("full sync and pull", () => {
  test("a full sync sends the document; another device's pull merges it in", async () => {
    const phone = device();
    await saveDocument(documentWith([transaction("tx-1"), transaction("tx-2")]), "phone");
    const pushed = await phone.engine.syncWithServer("phone");
    expect(pushed).toMatchObject({ success: true, message: "Синхронизация завершена" });
    expect(phone.requests).toEqual(["POST /api/sync/push full", "GET /api/sync/pull"]);
    expect(localStorage.getItem(LAST_SYNC_KEY)).toMatch(/^\d+$/);

    await saveDocument(documentWith([transaction("tx-3")]), "laptop");
    const pulled = await device().engine.pullFromServer("laptop");
    expect(pulled.success).toBe(true);
    expect(ids(pulled.data)).toEqual(["tx-3", "tx-1", "tx-2"]);
    expect(ids(await loadDocument("laptop"))).toEqual(["tx-3", "tx-1", "tx-2"]);
    expect(pulled.data?.categories[0]).toMatchObject({ id: "cat-1", monthlyLimit: 500 });
  });

  test("a tombstone deletes the record for every device", async () => {
    const phone = device();
    await saveDocument(documentWith([transaction("tx-1"), transaction("tx-2")]), "phone");
    await phone.engine.syncWithServer("phone");
    await saveDocument(documentWith([transaction("tx-1"), transaction("tx-2")]), "laptop");

    await phone.engine.deleteTransactionOnServer("tx-1");
    const pulled = await device().engine.pullFromServer("laptop");
    expect(ids(pulled.data)).toEqual(["tx-2"]);
  });

  test("a wipe deletes every record on the service and notes the time", async () => {
    const phone = device();
    const original = documentWith([transaction("tx-1")]);
    await saveDocument(original, "phone");
    await phone.engine.syncWithServer("phone");
    localStorage.removeItem(LAST_SYNC_KEY);

    await phone.engine.wipeServerData(original);
    expect(localStorage.getItem(LAST_SYNC_KEY)).toMatch(/^\d+$/);
    await saveDocument(documentWith([]), "laptop");
    const pulled = await device().engine.pullFromServer("laptop");
    expect(pulled.data?.transactions).toEqual([]);
  });

  test("an expired access token is refreshed once and the request repeated", async () => {
    const shortLived = await startService({ tokenLifetimeSeconds: 1 });
    try {
      sessionStorage.clear();
      const session = await signUp(shortLived.baseUrl, { email: "short@example.test", password: "long enough secret" });
      const client = new SessionClient({ hasHost: () => false, serviceBaseUrl: () => shortLived.baseUrl });
      await client.saveAuthSession(session, false);
      await new Promise((resolve) => setTimeout(resolve, 2100));
      const engine = new SyncEngine({ session: client, serviceBaseUrl: () => shortLived.baseUrl });
      await saveDocument(documentWith([transaction("tx-1")]), "phone");
      expect(await engine.syncWithServer("phone")).toMatchObject({ success: true });
      expect(await client.getAccessToken()).not.toBe(session.accessToken);
      expect(await client.getRefreshToken()).toBe(session.refreshToken);
    } finally {
      await shortLived.stop();
    }
  });
});

describe("failures leave the local document as it was", () => {
  test.each([
    ["full sync", (engine: SyncEngine) => engine.syncWithServer("phone")],
    ["pull", (engine: SyncEngine) => engine.pullFromServer("phone")],
  ])("%s without a session: Необходима авторизация", async (_name, run) => {
    sessionStorage.clear();
    const phone = device();
    expect(await run(phone.engine)).toEqual({ success: false, message: "Необходима авторизация" });
    expect(phone.requests).toEqual([]);
  });

  test("a refused token with a refused refresh: the service's error, no pull, session cleared", async () => {
    sessionStorage.setItem("zembra_auth_access_token", "forged");
    sessionStorage.setItem("zembra_auth_refresh_token", "forged too");
    const phone = device();
    const before = documentWith([transaction("tx-1")]);
    await saveDocument(before, "phone");
    const result = await phone.engine.syncWithServer("phone");
    expect(result).toEqual({ success: false, message: "Invalid access token" });
    expect(phone.requests).toEqual(["POST /api/sync/push full", "POST /api/auth/refresh"]);
    expect(await phone.session.getRefreshToken()).toBeNull();
    expect(await loadDocument("phone")).toEqual(before);
  });

  test("a pull refused by the service returns the local document without a message", async () => {
    sessionStorage.setItem("zembra_auth_access_token", "forged");
    sessionStorage.setItem("zembra_auth_refresh_token", "forged too");
    const phone = device();
    const before = documentWith([transaction("tx-1")]);
    await saveDocument(before, "phone");
    expect(await phone.engine.pullFromServer("phone")).toEqual({ success: false, data: before });
  });

  test("a push answered 500 with an error text fails with that text and makes no pull", async () => {
    const phone = device({
      respond: (path) => (path === "/api/sync/push" ? new Response(JSON.stringify({ error: "Disk full" }), { status: 500 }) : undefined),
    });
    await saveDocument(documentWith([transaction("tx-1")]), "phone");
    expect(await phone.engine.syncWithServer("phone")).toEqual({ success: false, message: "Disk full" });
    expect(phone.requests).toEqual(["POST /api/sync/push full"]);
  });

  test.each([
    ["message", JSON.stringify({ message: "Quota exceeded" }), "Quota exceeded"],
    ["nothing readable", "<html>", "Ошибка отправки данных на сервер"],
  ])("a refused push whose body has %s", async (_name, body, message) => {
    const phone = device({ respond: (path) => (path === "/api/sync/push" ? new Response(body, { status: 503 }) : undefined) });
    await saveDocument(documentWith([]), "phone");
    expect(await phone.engine.syncWithServer("phone")).toEqual({ success: false, message });
  });

  test("an unreachable service fails the full sync with the network's message, the pull with the local document", async () => {
    const phone = device();
    const before = documentWith([transaction("tx-1")]);
    await saveDocument(before, "phone");
    phone.setOffline(true);
    expect(await phone.engine.syncWithServer("phone")).toEqual({ success: false, message: "Failed to fetch" });
    expect(await phone.engine.pullFromServer("phone")).toEqual({ success: false, message: "Failed to fetch", data: before });
    expect(console.error).toHaveBeenCalledWith("Sync error:", expect.any(TypeError));
    expect(console.error).toHaveBeenCalledWith("Pull sync error:", expect.any(TypeError));
  });

  test("a pulled record with a date that is not a date fails the whole pull and saves nothing", async () => {
    await httpRequest(`${service.baseUrl}/api/sync/push`, "POST", JSON.stringify({
      transactions: [{ id: "tx-odd", profileId: "default", type: "income", amount: 1, date: "2025-01-01", createdAt: "sometime" }],
    }), { "Content-Type": "application/json", Authorization: `Bearer ${account.accessToken}` });
    const before = documentWith([transaction("tx-1")]);
    await saveDocument(before, "phone");
    const result = await device().engine.pullFromServer("phone");
    expect(result).toEqual({ success: false, message: "Invalid date in synced record: sometime", data: before });
    expect(await loadDocument("phone")).toEqual(before);
  });
});

describe("deletions never come back", () => {
  test.each([
    ["full sync", (engine: SyncEngine) => engine.syncWithServer("phone"), ["POST /api/sync/push tombstones", "POST /api/sync/push full", "GET /api/sync/pull"]],
    ["pull", (engine: SyncEngine) => engine.pullFromServer("phone"), ["POST /api/sync/push tombstones", "GET /api/sync/pull"]],
  ])("a deletion made offline is kept and sent first by the next %s; the record stays gone", async (_name, nextRun, expectedRequests) => {
    const phone = device();
    await saveDocument(documentWith([transaction("tx-1"), transaction("tx-2")]), "phone");
    await phone.engine.syncWithServer("phone");

    phone.setOffline(true);
    await saveDocument(documentWith([transaction("tx-2")]), "phone");
    await phone.engine.deleteTransactionOnServer("tx-1");
    expect(console.error).toHaveBeenCalledWith("deleteTransactionOnServer error:", expect.any(TypeError));
    expect(localStorage.getItem(`zembra_pending_deletions_${account.user.id}`)).toContain("tx-1");

    phone.setOffline(false);
    phone.requests.length = 0;
    const result = await nextRun(phone.engine);
    expect(ids(result.data)).toEqual(["tx-2"]);
    expect(phone.requests).toEqual(expectedRequests);
    expect(localStorage.getItem(`zembra_pending_deletions_${account.user.id}`)).toBeNull();

    await saveDocument(documentWith([transaction("tx-1"), transaction("tx-2")]), "laptop");
    expect(ids((await device().engine.pullFromServer("laptop")).data)).toEqual(["tx-2"]);
  });

  test("a pull while the deletion still cannot be sent does not merge the record back", async () => {
    let failPushes = false;
    const flaky = device({
      respond: (path) => (path === "/api/sync/push" && failPushes ? new Response("{}", { status: 502 }) : undefined),
    });
    await saveDocument(documentWith([transaction("tx-1"), transaction("tx-2")]), "phone");
    await flaky.engine.syncWithServer("phone");
    failPushes = true;
    await saveDocument(documentWith([transaction("tx-2")]), "phone");
    await flaky.engine.deleteTransactionOnServer("tx-1");
    const pulled = await flaky.engine.pullFromServer("phone");
    expect(ids(pulled.data)).toEqual(["tx-2"]);
  });

  test.each([
    [502, true],
    [401, true],
    [429, true],
    [400, false],
  ])("a deletion answered %i is kept to send again: %s", async (status, kept) => {
    const phone = device({ respond: (path) => (path === "/api/sync/push" ? new Response("{}", { status }) : undefined) });
    await phone.engine.deleteTransactionOnServer("tx-1");
    const waiting = localStorage.getItem(`zembra_pending_deletions_${account.user.id}`);
    expect(waiting !== null).toBe(kept);
  });

  test("the deletion reaches the service before the full push that follows it, even over a slow network", async () => {
    const phone = device({ latency: (request) => (request.endsWith("tombstones") ? 300 : 0) });
    await saveDocument(documentWith([transaction("tx-1"), transaction("tx-2")]), "phone");
    await phone.engine.syncWithServer("phone");
    phone.requests.length = 0;

    await saveDocument(documentWith([transaction("tx-2")]), "phone");
    const deletion = phone.engine.deleteTransactionOnServer("tx-1");
    const result = await phone.engine.syncWithServer("phone");
    await deletion;
    expect(phone.requests).toEqual(["POST /api/sync/push tombstones", "POST /api/sync/push full", "GET /api/sync/pull"]);
    expect(ids(result.data)).toEqual(["tx-2"]);
  });

  test("without a session a deletion sends and remembers nothing", async () => {
    sessionStorage.clear();
    const phone = device();
    await phone.engine.deleteTransactionOnServer("tx-1");
    expect(phone.requests).toEqual([]);
    expect(Object.keys(localStorage).filter((key) => key.startsWith("zembra_pending_deletions_"))).toEqual([]);
  });
});
