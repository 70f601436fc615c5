// The sync engine against the real account service on loopback. Each device is a machine of its own: its
// Web Storage, its data folders, its device id and clock, and its signed-in session.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import type { LoadedDocument, Transaction, ZembraDocument } from "../model/document";
import { benchDocument } from "../../tests/support/benchDocument";
import { computeBalance } from "../model/figures/figures";
import * as operations from "../model/operations";
import { dataDirForAccount } from "../model/rules/dataFolders";
import { memoryStorage } from "../../tests/support/memoryStorage";
import { httpRequest, signUp, startService, type RunningService, type SignedInSession } from "../../tests/support/service";
import { compareStamps, stampOf, type Stamp } from "../model/rules/stamps";
import { HybridClock, type DeviceClock } from "./clock";
import { LAST_SYNC_KEY, SessionClient } from "./session";
import { stampLocalChanges } from "./stamps";
import { PUSH_PART_RECORDS, SyncEngine, type RunDocument, type SyncResult } from "./sync";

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

function documentWith(transactions: Transaction[]): ZembraDocument {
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
  storage: Storage;
  device: DeviceClock;
  /** Requests as they reach the network: "GET /api/sync/pull since", "POST /api/sync/push changes", ... */
  requests: string[];
  /** Body bytes of sync requests and their answers. */
  bytes: { sent: number; received: number };
  /** The signed-in account's own data folder. */
  folder(): string;
  save(document: LoadedDocument, folder?: string): void;
  load(folder?: string): LoadedDocument;
  /** A local change as the store makes it: computed at a moment of this device, stamped, saved. */
  change(compute: (document: ZembraDocument, at: operations.Moment) => ZembraDocument | null): void;
  /** The folder's document as a run reads and commits it; a folder that was never saved reads as empty. */
  runDocument(folder?: string | null): RunDocument;
  sync(folder?: string | null): ReturnType<SyncEngine["syncWithServer"]>;
  pull(folder?: string | null): ReturnType<SyncEngine["pullFromServer"]>;
  signIn(session: SignedInSession): Promise<void>;
  setOffline(offline: boolean): void;
}

interface DeviceOptions {
  /** The account signed in on the device; the test's account by default. */
  as?: SignedInSession | null;
  /** An answer in place of the service's, for statuses the real service has no reason to send. */
  respond?: (path: string, method: string) => Response | undefined;
  /** Milliseconds a request of this kind spends on a slow network before it reaches the service. */
  latency?: (request: string) => number;
  /** Called as each request reaches the network. */
  onRequest?: (request: string) => void | Promise<void>;
  /** The device's wall clock. */
  wallClock?: () => number;
}

function pushKind(body: string): string {
  const sent = JSON.parse(body) as Record<string, Array<{ isDeleted?: boolean }>>;
  if ("activityLogs" in sent && "profiles" in sent) return "whole";
  return Object.values(sent).every((list) => list.every((record) => record.isDeleted)) ? "tombstones" : "changes";
}

function device(options: DeviceOptions = {}): Device {
  const storage = memoryStorage();
  const sessionStorage = memoryStorage();
  const folders = new Map<string, string>();
  const requests: string[] = [];
  const bytes = { sent: 0, received: 0 };
  let offline = false;
  const fetchThrough: typeof fetch = async (input, init) => {
    const method = init?.method ?? "GET";
    const url = new URL(String(input));
    const body = typeof init?.body === "string" ? init.body : "";
    const kind = url.pathname === "/api/sync/push" ? ` ${pushKind(body)}` : url.searchParams.has("since") ? " since" : "";
    const request = `${method} ${url.pathname}${kind}`;
    const latency = options.latency?.(request) ?? 0;
    if (latency) await new Promise((resolve) => setTimeout(resolve, latency));
    requests.push(request);
    await options.onRequest?.(request);
    if (offline) throw new TypeError("Failed to fetch");
    const response = options.respond?.(url.pathname, method) ?? (await fetch(input, init));
    if (!url.pathname.startsWith("/api/sync/")) return response;
    const answer = await response.text();
    bytes.sent += new TextEncoder().encode(body).length;
    bytes.received += new TextEncoder().encode(answer).length;
    return new Response(answer, { status: response.status, headers: response.headers });
  };
  const session = new SessionClient({
    hasHost: () => false,
    serviceBaseUrl: () => service.baseUrl,
    fetch: fetchThrough,
    localStorage: () => storage,
    sessionStorage: () => sessionStorage,
  });
  const clock: DeviceClock = {
    deviceId: `device-${Math.random().toString(36).slice(2, 10)}`,
    clock: new HybridClock(storage, options.wallClock),
  };
  const folderOf = () => dataDirForAccount(session.getStoredUser()?.id ?? "nobody");
  const save = (document: LoadedDocument, folder = folderOf()) => void folders.set(folder, JSON.stringify(document));
  const load = (folder = folderOf()): LoadedDocument => {
    const text = folders.get(folder);
    return text ? JSON.parse(text) : { transactions: [], categories: [], goals: [], activities: [] };
  };
  const engine = new SyncEngine({
    session,
    serviceBaseUrl: () => service.baseUrl,
    fetch: fetchThrough,
    localStorage: () => storage,
    deviceClock: () => clock,
  });
  const signIn = async (as: SignedInSession) => {
    await session.clearAuthSession();
    await session.saveAuthSession(as, false);
  };
  const made: Device = {
    engine,
    session,
    storage,
    device: clock,
    requests,
    bytes,
    folder: folderOf,
    save,
    load,
    change: (compute) => {
      const before = load() as ZembraDocument;
      const after = compute(before, moment(clock.deviceId));
      if (after) save(stampLocalChanges(before, after, clock, true));
    },
    runDocument: (folder) => ({
      read: () => load(folder ?? undefined),
      commit: async (merged) => (save(merged, folder ?? undefined), true),
    }),
    sync: (folder = folderOf()) => engine.syncWithServer(folder, made.runDocument(folder)),
    pull: (folder = folderOf()) => engine.pullFromServer(folder, made.runDocument(folder)),
    signIn,
    setOffline: (value) => (offline = value),
  };
  return made;
}

async function signedInDevice(options: DeviceOptions = {}): Promise<Device> {
  const made = device(options);
  if (options.as !== null) await made.signIn(options.as ?? account);
  return made;
}

let moments = 0;
function moment(deviceId: string): operations.Moment {
  const now = new Date();
  return {
    timestamp: now.toISOString(),
    epochMs: now.getTime(),
    dateKey: now.toISOString().slice(0, 10),
    time: "12:00",
    makeId: (prefix) => `${prefix}${now.getTime()}-m${String(++moments).padStart(4, "0")}`,
    deviceId,
  };
}

let account: SignedInSession;
let accountNumber = 0;

async function newAccount(): Promise<SignedInSession> {
  accountNumber += 1;
  return signUp(service.baseUrl, { email: `sync${accountNumber}@example.test`, password: "long enough secret" });
}

beforeEach(async () => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  account = await newAccount();
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe("pulls and pushes", () => {
  test("the first sync pulls everything and pushes the whole document; later ones only what changed", async () => {
    const phone = await signedInDevice();
    phone.save(documentWith([transaction("tx-1"), transaction("tx-2")]));
    expect(await phone.sync()).toMatchObject({ success: true, reason: "done" });
    expect(phone.requests).toEqual(["GET /api/sync/pull", "POST /api/sync/push whole", "GET /api/sync/pull since"]);
    expect(phone.storage.getItem(LAST_SYNC_KEY)).toMatch(/^\d+$/);

    const laptop = await signedInDevice();
    laptop.save(documentWith([transaction("tx-3")]));
    const pulled = await laptop.pull();
    expect(pulled.success).toBe(true);
    expect(ids(pulled.data)).toEqual(["tx-3", "tx-1", "tx-2"]);
    expect(ids(laptop.load())).toEqual(["tx-3", "tx-1", "tx-2"]);
    expect(pulled.data?.categories[0]).toMatchObject({ id: "cat-1", monthlyLimit: 500 });

    phone.requests.length = 0;
    phone.change((document) => ({ ...document, transactions: [transaction("tx-4"), ...document.transactions] }));
    await phone.sync();
    expect(phone.requests).toEqual(["GET /api/sync/pull since", "POST /api/sync/push changes", "GET /api/sync/pull since"]);
    expect(ids((await laptop.pull()).data)).toEqual(["tx-3", "tx-1", "tx-2", "tx-4"]);
  });

  test("a large change goes in bounded pushes, and the other device's next pull brings that change only", async () => {
    const history = Array.from({ length: 4000 }, (_, index) => transaction(`tx-old-${index}`, index + 1));
    const phone = await signedInDevice();
    phone.save(documentWith([]));
    // Stamped as the import below will be, so a record costs the same on the wire in both pulls.
    phone.change((document) => ({ ...document, transactions: history }));
    await phone.sync();
    const laptop = await signedInDevice();
    laptop.save(documentWith([]));
    await laptop.pull();
    const bytesPerRecord = laptop.bytes.received / history.length;

    const imported = Array.from({ length: 2 * PUSH_PART_RECORDS + 10 }, (_, index) => transaction(`tx-import-${index}`, index + 1));
    phone.change((document) => ({ ...document, transactions: [...imported, ...document.transactions] }));
    phone.requests.length = 0;
    expect(await phone.sync()).toMatchObject({ success: true });
    expect(phone.requests).toEqual([
      "GET /api/sync/pull since",
      "POST /api/sync/push changes",
      "POST /api/sync/push changes",
      "POST /api/sync/push changes",
      "GET /api/sync/pull since",
    ]);

    laptop.requests.length = 0;
    const received = laptop.bytes.received;
    const pulled = await laptop.pull();
    expect(pulled.data?.transactions).toHaveLength(imported.length + history.length);
    expect(laptop.requests).toEqual(["GET /api/sync/pull since"]);
    // The records that changed and little more: the history again would add 4 000 records' worth.
    expect(laptop.bytes.received - received).toBeLessThan((imported.length + history.length / 4) * bytesPerRecord);
  }, 120_000);

  test("a sync with nothing changed on either side sends nothing and receives no records, the journal included", async () => {
    const phone = await signedInDevice();
    phone.save(documentWith([transaction("tx-1")]));
    const spend = (amount: number) => (document: ZembraDocument, at: operations.Moment) =>
      operations.addTransaction(document, { type: "expense", amount, categoryId: "cat-1", date: "2025-03-02", description: "" }, at);
    phone.change(spend(5));
    await phone.sync();
    // The second push is one of changes: its journal entry is the newest, which an idle run must not send again.
    phone.change(spend(6));
    await phone.sync();
    expect(phone.load().activities).toHaveLength(2);
    phone.requests.length = 0;
    const before = phone.load();
    const result = await phone.sync();
    expect(phone.requests).toEqual(["GET /api/sync/pull since"]);
    expect(result.data).toEqual(before);
  });

  test("a tombstone deletes the record for every device", async () => {
    const phone = await signedInDevice();
    phone.save(documentWith([transaction("tx-1"), transaction("tx-2")]));
    await phone.sync();
    const laptop = await signedInDevice();
    laptop.save(documentWith([transaction("tx-1"), transaction("tx-2")]));
    await laptop.sync();

    phone.change((document, at) => operations.deleteTransaction(document, "tx-1", at));
    await phone.sync();
    expect(ids((await laptop.pull()).data)).toEqual(["tx-2"]);
    expect(phone.load().pendingDeletions?.transactions).toEqual([]);
  });

  test("a reset deletes every record on the service with the next sync", async () => {
    const phone = await signedInDevice();
    phone.save(documentWith([transaction("tx-1"), transaction("tx-2")]));
    await phone.sync();

    phone.change((document, at) => operations.clearProfileData(document, at));
    phone.requests.length = 0;
    await phone.sync();
    expect(phone.requests).toEqual([
      "POST /api/sync/push tombstones",
      "GET /api/sync/pull since",
      "POST /api/sync/push changes",
      "GET /api/sync/pull since",
    ]);
    const laptop = await signedInDevice();
    laptop.save(documentWith([]));
    const pulled = (await laptop.pull()).data;
    expect(pulled?.transactions).toEqual([]);
    expect(pulled?.categories).toEqual([]);
  });

  test("an expired access token is refreshed once and the request repeated", async () => {
    const shortLived = await startService({ tokenLifetimeSeconds: 1 });
    try {
      const session = await signUp(shortLived.baseUrl, { email: "short@example.test", password: "long enough secret" });
      const sessionStore = memoryStorage();
      const client = new SessionClient({
        hasHost: () => false,
        serviceBaseUrl: () => shortLived.baseUrl,
        localStorage: memoryStorage,
        sessionStorage: () => sessionStore,
      });
      await client.saveAuthSession(session, false);
      await new Promise((resolve) => setTimeout(resolve, 2100));
      const folders = new Map<string, LoadedDocument>([[dataDirForAccount(session.user.id), documentWith([transaction("tx-1")])]]);
      const engine = new SyncEngine({
        session: client,
        serviceBaseUrl: () => shortLived.baseUrl,
        localStorage: memoryStorage,
        deviceClock: () => ({ deviceId: "short-lived", clock: new HybridClock(memoryStorage()) }),
      });
      const folder = dataDirForAccount(session.user.id);
      const document: RunDocument = {
        read: () => folders.get(folder),
        commit: async (merged) => (folders.set(folder, merged), true),
      };
      expect(await engine.syncWithServer(folder, document)).toMatchObject({ success: true });
      expect(await client.getAccessToken()).not.toBe(session.accessToken);
      expect(await client.getRefreshToken()).not.toBe(session.refreshToken); // rotated on use
    } finally {
      await shortLived.stop();
    }
  }, 20_000);

  test("after the first sync, one added transaction on an account of 10 000 sends and receives at most 4 KB", async () => {
    const phone = await signedInDevice();
    phone.save(benchDocument());
    expect((await phone.sync()).success).toBe(true);
    const laptop = await signedInDevice();
    laptop.save(documentWith([]));
    expect((await laptop.sync()).data?.transactions).toHaveLength(10_000);

    phone.bytes.sent = phone.bytes.received = 0;
    phone.change((document, at) =>
      operations.addTransaction(
        document,
        { type: "expense", amount: 12, categoryId: document.categories[0].id, date: "2026-12-15", description: "Coffee" },
        at,
      ),
    );
    expect((await phone.sync()).success).toBe(true);
    expect(phone.bytes.sent).toBeLessThanOrEqual(4096);
    expect(phone.bytes.received).toBeLessThanOrEqual(4096);

    laptop.bytes.sent = laptop.bytes.received = 0;
    expect((await laptop.sync()).data?.transactions).toHaveLength(10_001);
    expect(laptop.bytes.sent).toBeLessThanOrEqual(4096);
    expect(laptop.bytes.received).toBeLessThanOrEqual(4096);
  }, 60_000);
});

describe("runs belong to one account", () => {
  test.each([
    ["no folder", undefined],
    ["the shared folder", "default"],
    ["another account's folder", "user_someone-else"],
  ])("a run on %s is refused before any request", async (_name, folder) => {
    const phone = await signedInDevice();
    phone.save(documentWith([transaction("tx-1")]), folder ?? "default");
    expect(await phone.engine.syncWithServer(folder, phone.runDocument(folder))).toMatchObject({
      success: false,
      reason: "foreign-folder",
    });
    expect(await phone.engine.pullFromServer(folder, phone.runDocument(folder))).toMatchObject({
      success: false,
      reason: "foreign-folder",
    });
    expect(phone.requests).toEqual([]);
  });

  test("one account's records never reach the next account signed in on the machine", async () => {
    const phoneOfA = await signedInDevice();
    phoneOfA.save(documentWith([transaction("tx-of-a")]));
    await phoneOfA.sync();

    // The machine: A signs in, then B. Whatever runs on the shared folder along the way must stay there.
    const machine = await signedInDevice();
    machine.save(documentWith([]), "default");
    await machine.engine.syncWithServer(undefined, machine.runDocument());
    await machine.sync();
    const accountB = await newAccount();
    await machine.signIn(accountB);
    await machine.engine.syncWithServer(undefined, machine.runDocument());
    machine.save(documentWith([]));
    await machine.sync();

    expect(ids(machine.load())).toEqual([]);
    const otherOfB = await signedInDevice({ as: accountB });
    otherOfB.save(documentWith([]));
    expect(ids((await otherOfB.pull()).data)).toEqual([]);
  });

  test("a run whose account is signed out during it saves and delivers nothing, and takes no token of the next", async () => {
    const accountB = await newAccount();
    const phoneOfB = await signedInDevice({ as: accountB });
    phoneOfB.save(documentWith([transaction("tx-of-b")]));
    await phoneOfB.sync();

    let switched = false;
    const machine = await signedInDevice({
      onRequest: async () => {
        if (switched) return;
        switched = true;
        await machine.signIn(accountB);
      },
    });
    const folderOfA = dataDirForAccount(account.user.id);
    const before = documentWith([transaction("tx-of-a")]);
    machine.save(before, folderOfA);
    expect(await machine.engine.syncWithServer(folderOfA, machine.runDocument(folderOfA))).toMatchObject({
      success: false,
      reason: "account-changed",
    });
    expect(machine.load(folderOfA)).toEqual(before);
    expect(machine.engine.readState(account.user.id)).toEqual({});
  });
});

describe("merges the page does not take", () => {
  test.each<[string, RunDocument["commit"], SyncResult]>([
    ["refused because the document changed", async () => false, { success: false, reason: "stale" }],
    ["whose write fails", async () => Promise.reject(new Error("Disk full")), { success: false, reason: "failed", message: "Disk full" }],
  ])("a merge %s keeps the cursor, so the next run still brings the records", async (_name, commit, expected) => {
    const phone = await signedInDevice();
    phone.save(documentWith([transaction("tx-1")]));
    await phone.sync();
    const laptop = await signedInDevice();
    laptop.save(documentWith([]));
    expect(await laptop.engine.pullFromServer(laptop.folder(), { read: () => laptop.load(), commit })).toEqual(expected);
    expect(ids(laptop.load())).toEqual([]);
    expect(ids((await laptop.pull()).data)).toEqual(["tx-1"]);
    expect(ids(laptop.load())).toEqual(["tx-1"]);
  });

  test("the account's first pull on a device commits even when nothing was merged, so its folder is written", async () => {
    const phone = await signedInDevice();
    const held = documentWith([]);
    const commits: LoadedDocument[] = [];
    const document: RunDocument = { read: () => held, commit: async (merged) => (commits.push(merged), true) };
    await phone.engine.pullFromServer(phone.folder(), document);
    await phone.engine.pullFromServer(phone.folder(), document);
    expect(commits).toEqual([held]);
  });

  test("a run on a folder the page no longer holds commits nothing", async () => {
    const phone = await signedInDevice();
    const commit = vi.fn(async () => true);
    expect(await phone.engine.syncWithServer(phone.folder(), { read: () => undefined, commit })).toMatchObject({
      success: false,
      reason: "account-changed",
    });
    expect(commit).not.toHaveBeenCalled();
  });
});

describe("nothing another device did is reverted", () => {
  /** Two devices of the account that have synced a goal and know of each other's records. */
  async function twoDevices(laptopClock?: () => number) {
    const phone = await signedInDevice();
    phone.save(documentWith([]));
    phone.change((document, at) =>
      operations.addGoal(document, { name: "Car", targetAmount: 1000, icon: "savings", color: "#123456" }, at),
    );
    await phone.sync();
    const laptop = await signedInDevice({ wallClock: laptopClock });
    laptop.save(documentWith([]));
    await laptop.sync();
    return { phone, laptop, goalId: phone.load().goals[0].id };
  }

  test("a device that was closed starts without undoing a deposit, a rename or a PIN made meanwhile", async () => {
    const { phone, laptop, goalId } = await twoDevices();
    phone.change((document, at) => operations.depositToGoal(document, { goalId, amount: 150, description: "" }, at));
    phone.change((document, at) => operations.updateGoal(document, { ...document.goals[0], name: "New car" }, at));
    phone.change((document) => operations.setPinCode(document, "4321"));
    await phone.sync();

    // The laptop opens with last week's document and syncs.
    expect(await laptop.sync()).toMatchObject({ success: true });
    const third = await signedInDevice();
    third.save(documentWith([]));
    for (const document of [laptop.load(), (await third.pull()).data!]) {
      expect(document.goals).toEqual([expect.objectContaining({ id: goalId, name: "New car", currentAmount: 150 })]);
      expect(document.transactions).toEqual([expect.objectContaining({ type: "saving", goalId, amount: 150 })]);
      expect(document.settings?.pinCode).toBe("4321");
    }
  });

  test("money moved into one goal on two offline devices all stays, with a rename made meanwhile", async () => {
    const { phone, laptop, goalId } = await twoDevices();
    phone.change((document, at) => operations.depositToGoal(document, { goalId, amount: 150, description: "" }, at));
    laptop.change((document, at) => operations.depositToGoal(document, { goalId, amount: 70, description: "" }, at));
    laptop.change((document, at) => operations.withdrawFromGoal(document, { goalId, amount: 20, description: "" }, at));
    // The rename is the latest change of the goal's fields: past the clocks' offsets, which differ by a few ms.
    await new Promise((resolve) => setTimeout(resolve, 50));
    phone.change((document, at) => operations.updateGoal(document, { ...document.goals[0], name: "New car" }, at));
    await phone.sync();
    await laptop.sync();
    // A pull alone (a live notice) brings the laptop's movements and sends back nothing it must not.
    await phone.pull();
    for (const document of [phone.load(), laptop.load()]) {
      expect(document.goals).toEqual([expect.objectContaining({ id: goalId, name: "New car", currentAmount: 200 })]);
      expect(document.transactions).toHaveLength(3);
    }
    expect(phone.load().goals).toEqual(laptop.load().goals);
  });

  test("a device whose clock lags still wins with a change made after what it saw", async () => {
    const tenMinutes = 600_000;
    const { phone, laptop, goalId } = await twoDevices(() => Date.now() + tenMinutes);
    laptop.change((document, at) => operations.updateGoal(document, { ...document.goals[0], name: "From the laptop" }, at));
    await laptop.sync();
    await phone.sync();
    phone.change((document, at) => operations.updateGoal(document, { ...document.goals[0], name: "From the phone, later" }, at));
    await phone.sync();

    await laptop.sync();
    expect(laptop.load().goals).toEqual([expect.objectContaining({ id: goalId, name: "From the phone, later" })]);
  });

  test("a change waiting here wins over an older one pulled, and reaches the service", async () => {
    const { phone, laptop, goalId } = await twoDevices();
    phone.change((document, at) => operations.updateGoal(document, { ...document.goals[0], name: "Older" }, at));
    // Two changes in one millisecond tie, and the tie goes by device id; "later" needs the clock to move.
    const olderAt = Date.now();
    while (Date.now() <= olderAt + 1) await new Promise((resolve) => setTimeout(resolve, 1));
    laptop.change((document, at) => operations.updateGoal(document, { ...document.goals[0], name: "Newer" }, at));
    await phone.sync();
    await laptop.sync();
    await phone.sync();
    for (const document of [phone.load(), laptop.load()]) {
      expect(document.goals).toEqual([expect.objectContaining({ id: goalId, name: "Newer" })]);
    }
  });
});

describe("failures leave the local document as it was", () => {
  test.each([
    ["full sync", (phone: Device) => phone.sync()],
    ["pull", (phone: Device) => phone.pull()],
  ])("%s without a session needs a sign-in", async (_name, run) => {
    const phone = await signedInDevice({ as: null });
    expect(await run(phone)).toMatchObject({ success: false, reason: "needs-sign-in" });
    expect(phone.requests).toEqual([]);
  });

  test("a refused token with a refused refresh: nothing merged, session cleared", async () => {
    const phone = await signedInDevice({ as: { ...account, accessToken: "forged", refreshToken: "forged too" } });
    const before = documentWith([transaction("tx-1")]);
    phone.save(before);
    expect(await phone.sync()).toEqual({ success: false, reason: "pull-refused" });
    expect(phone.requests).toEqual(["GET /api/sync/pull", "POST /api/auth/refresh"]);
    expect(await phone.session.getRefreshToken()).toBeNull();
    expect(phone.load(dataDirForAccount(account.user.id))).toEqual(before);
  });

  test("a push answered 500 with an error text fails with that text but keeps what the pull merged", async () => {
    const phone = await signedInDevice({
      respond: (path) => (path === "/api/sync/push" ? new Response(JSON.stringify({ error: "Disk full" }), { status: 500 }) : undefined),
    });
    phone.save(documentWith([transaction("tx-1")]));
    expect(await phone.sync()).toEqual({ success: false, reason: "push-failed", message: "Disk full", data: phone.load() });
    expect(phone.requests).toEqual(["GET /api/sync/pull", "POST /api/sync/push whole"]);
    // Nothing was acknowledged: the next sync pushes the whole document again.
    expect(phone.engine.readState(account.user.id).pushedThrough).toBeUndefined();
  });

  test.each([
    ["message", JSON.stringify({ message: "Quota exceeded" }), "Quota exceeded"],
    ["nothing readable", "<html>", "Ошибка отправки данных на сервер"],
  ])("a refused push whose body has %s", async (_name, body, message) => {
    const phone = await signedInDevice({
      respond: (path) => (path === "/api/sync/push" ? new Response(body, { status: 503 }) : undefined),
    });
    phone.save(documentWith([]));
    expect(await phone.sync()).toMatchObject({ success: false, reason: "push-failed", message });
  });

  test("an unreachable service fails the run with the network's message", async () => {
    const phone = await signedInDevice();
    const before = documentWith([transaction("tx-1")]);
    phone.save(before);
    phone.setOffline(true);
    expect(await phone.sync()).toEqual({ success: false, reason: "failed", message: "Failed to fetch" });
    expect(await phone.pull()).toEqual({ success: false, reason: "failed", message: "Failed to fetch" });
    expect(console.error).toHaveBeenCalledWith("Sync error:", expect.any(TypeError));
    expect(console.error).toHaveBeenCalledWith("Pull sync error:", expect.any(TypeError));
    expect(phone.load()).toEqual(before);
  });

  test("a pulled record with a date that is not a date fails the whole pull and saves nothing", async () => {
    await httpRequest(
      `${service.baseUrl}/api/sync/push`,
      "POST",
      JSON.stringify({
        transactions: [
          { id: "tx-odd", profileId: "default", type: "income", amount: 1, date: "2025-01-01", createdAt: "sometime", updatedAt: 1 },
        ],
      }),
      { "Content-Type": "application/json", Authorization: `Bearer ${account.accessToken}` },
    );
    const phone = await signedInDevice();
    const before = documentWith([transaction("tx-1")]);
    phone.save(before);
    expect(await phone.pull()).toMatchObject({ success: false, reason: "failed" });
    expect(phone.load()).toEqual(before);
    expect(phone.engine.readState(account.user.id).cursor).toBeUndefined();
  });
});

describe("deletions never come back", () => {
  const outboxKey = () => `zembra_pending_deletions_${account.user.id}`;

  test.each([
    ["full sync", (phone: Device) => phone.sync()],
    ["pull", (phone: Device) => phone.pull()],
  ])("a deletion made offline waits in the document and is sent first by the next %s; the record stays gone", async (_name, nextRun) => {
    const phone = await signedInDevice();
    phone.save(documentWith([transaction("tx-1"), transaction("tx-2")]));
    await phone.sync();

    phone.setOffline(true);
    phone.change((document, at) => operations.deleteTransaction(document, "tx-1", at));
    expect((await phone.sync()).success).toBe(false);
    expect(phone.load().pendingDeletions?.transactions?.map((deletion) => deletion.id)).toEqual(["tx-1"]);

    phone.setOffline(false);
    phone.requests.length = 0;
    await nextRun(phone);
    expect(ids(phone.load())).toEqual(["tx-2"]);
    expect(phone.requests.slice(0, 2)).toEqual(["POST /api/sync/push tombstones", "GET /api/sync/pull since"]);
    expect(phone.load().pendingDeletions?.transactions).toEqual([]);

    const laptop = await signedInDevice();
    laptop.save(documentWith([transaction("tx-1"), transaction("tx-2")]));
    expect(ids((await laptop.pull()).data)).toEqual(["tx-2"]);
  });

  test("a pull while the deletion still cannot be sent does not merge the record back", async () => {
    let failPushes = false;
    const flaky = await signedInDevice({
      respond: (path) => (path === "/api/sync/push" && failPushes ? new Response("{}", { status: 502 }) : undefined),
    });
    flaky.save(documentWith([transaction("tx-1"), transaction("tx-2")]));
    await flaky.sync();
    // Without a cursor the pull brings every record the service holds, tx-1 included.
    flaky.storage.removeItem(`zembra_sync_state_${account.user.id}`);
    failPushes = true;
    flaky.change((document, at) => operations.deleteTransaction(document, "tx-1", at));
    const pulled = await flaky.pull();
    expect(ids(pulled.data)).toEqual(["tx-2"]);
    expect(flaky.load().pendingDeletions?.transactions?.map((deletion) => deletion.id)).toEqual(["tx-1"]);
  });

  test("a record deleted here and edited later elsewhere comes back with the later edit", async () => {
    const phone = await signedInDevice();
    phone.save(documentWith([transaction("tx-1", 10)]));
    await phone.sync();
    const laptop = await signedInDevice();
    laptop.save(documentWith([]));
    await laptop.sync();

    phone.change((document, at) => operations.deleteTransaction(document, "tx-1", at));
    // "Later" past the two clocks' offsets to the service, which differ by a few ms.
    await new Promise((resolve) => setTimeout(resolve, 50));
    laptop.change((document, at) => operations.updateTransaction(document, { ...document.transactions[0], amount: 99 }, at));
    await laptop.sync();
    await phone.sync();
    expect(phone.load().transactions).toEqual([expect.objectContaining({ id: "tx-1", amount: 99 })]);
  });

  test.each([
    [502, true],
    [401, true],
    [429, true],
    [400, false],
  ])("a deletion answered %i is kept to send again: %s", async (status, kept) => {
    const phone = await signedInDevice({ respond: (path) => (path === "/api/sync/push" ? new Response("{}", { status }) : undefined) });
    phone.save(documentWith([transaction("tx-1")]));
    phone.change((document, at) => operations.deleteTransaction(document, "tx-1", at));
    await phone.sync();
    expect(phone.load().pendingDeletions?.transactions?.length).toBe(kept ? 1 : 0);
  });

  test("an outbox an older page left in Web Storage moves into the document once and is sent", async () => {
    const phone = await signedInDevice();
    phone.save(documentWith([transaction("tx-1"), transaction("tx-2")]));
    await phone.sync();
    const laptop = await signedInDevice();
    laptop.save(documentWith([]));
    await laptop.sync();

    // The older page had removed tx-1 from the document and kept its tombstone in Web Storage only.
    laptop.save({ ...laptop.load(), transactions: laptop.load().transactions.filter((record) => record.id !== "tx-1") });
    laptop.storage.setItem(
      outboxKey(),
      JSON.stringify({
        transactions: [
          { id: "tx-1", profileId: "default", isDeleted: true, updatedAt: Date.now() + 1000, deviceId: laptop.device.deviceId },
        ],
        categories: ["cat-1"],
      }),
    );
    laptop.requests.length = 0;
    await laptop.sync();
    expect(laptop.storage.getItem(outboxKey())).toBeNull();
    expect(laptop.requests[0]).toBe("POST /api/sync/push tombstones");
    expect(laptop.load().pendingDeletions).toEqual({ transactions: [], categories: [] });
    expect(ids((await phone.sync()).data)).toEqual(["tx-2"]);
    expect(phone.load().categories).toEqual([]);
  });

  test("a deletion waiting while the session is gone sends nothing, and goes with the account's next run", async () => {
    const phone = await signedInDevice();
    phone.save(documentWith([transaction("tx-1"), transaction("tx-2")]));
    await phone.sync();
    const folder = phone.folder();
    phone.change((document, at) => operations.deleteTransaction(document, "tx-1", at));
    await phone.session.clearAuthSession();
    phone.requests.length = 0;
    await phone.sync(folder);
    expect(phone.requests).toEqual([]);

    await phone.signIn(account);
    await phone.sync();
    expect(phone.requests[0]).toBe("POST /api/sync/push tombstones");
    const laptop = await signedInDevice();
    laptop.save(documentWith([]));
    expect(ids((await laptop.pull()).data)).toEqual(["tx-2"]);
  });
});

/** A small seeded generator (mulberry32), so a failing run can be replayed from its seed. */
function random(seed: number) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return { next, below: (n: number) => Math.floor(next() * n), pick: <T>(items: readonly T[]) => items[Math.floor(next() * items.length)] };
}

const MINUTE = 60_000;
const DAY = 24 * 60 * MINUTE;

describe("device clocks set wrong", () => {
  type Row = Record<string, unknown>;
  const versionOf = (record: Row) => [
    record.id,
    record.updatedAt ?? 0,
    record.deviceId ?? "",
    record.name ?? record.amount,
    record.currentAmount ?? null,
  ];
  /** Every live record of the four lists with its stamp, and the PIN: what must be equal everywhere. */
  function versions(lists: Partial<Record<"transactions" | "categories" | "goals" | "plannedExpenses", Row[]>>, pinCode: unknown) {
    const view: Record<string, unknown[]> = {};
    for (const list of ["transactions", "categories", "goals", "plannedExpenses"] as const) {
      view[list] = (lists[list] ?? [])
        .filter((record) => !record.isDeleted)
        .map(versionOf)
        .sort((a, b) => String(a[0]).localeCompare(String(b[0])));
    }
    return { ...view, pinCode: pinCode ?? null };
  }

  async function servicePull() {
    const answer = await httpRequest(`${service.baseUrl}/api/sync/pull`, "GET", undefined, {
      Authorization: `Bearer ${account.accessToken}`,
    });
    const pulled = JSON.parse(answer.body) as Record<string, Row[]>;
    return versions(pulled, pulled.profiles?.find((profile) => profile.id === "default")?.pinCode);
  }

  test.each([11, 12, 13])(
    "seed %i: after edits on devices a day behind to a day ahead, one of them jumping, every device and the service hold the same versions",
    async (seed) => {
      const dice = random(seed);
      const offsets = [-DAY, -10 * MINUTE, 10 * MINUTE, DAY, 0];
      const jumping = 4;
      const devices = await Promise.all(offsets.map((_offset, index) => signedInDevice({ wallClock: () => Date.now() + offsets[index] })));
      const start: ZembraDocument = {
        ...documentWith([transaction("tx-shared", 5)]),
        goals: [
          {
            id: "goal-1",
            name: "Car",
            targetAmount: 1000,
            currentAmount: 500,
            icon: "savings",
            color: "#222222",
            createdAt: "2025-01-01T00:00:00.000Z",
          },
        ],
      };
      devices[0].save(start);
      await devices[0].sync();
      for (const device of devices.slice(1)) {
        device.save(documentWith([]));
        await device.sync();
      }

      for (let step = 0; step < 150; step += 1) {
        if (step === 50) offsets[jumping] = 10 * MINUTE;
        if (step === 100) offsets[jumping] = -DAY;
        const device = dice.pick(devices);
        const roll = dice.next();
        if (roll < 0.1) {
          device.setOffline(dice.next() < 0.5);
          continue;
        }
        if (roll < 0.35) {
          await device.sync();
          continue;
        }
        const before = device.load() as ZembraDocument;
        const transaction = before.transactions.length ? dice.pick(before.transactions) : null;
        const goal = before.goals[0];
        device.change((document, at) => {
          switch (dice.pick(["add", "edit", "edit", "delete", "deposit", "rename", "pin"] as const)) {
            case "add":
              return operations.addTransaction(
                document,
                { type: "expense", amount: 1 + dice.below(500), categoryId: "cat-1", date: "2026-12-01", description: "" },
                at,
              );
            case "edit":
              return transaction ? operations.updateTransaction(document, { ...transaction, amount: 1 + dice.below(500) }, at) : null;
            case "delete":
              return transaction ? operations.deleteTransaction(document, transaction.id, at) : null;
            case "deposit":
              return goal ? operations.depositToGoal(document, { goalId: goal.id, amount: 1 + dice.below(50), description: "" }, at) : null;
            case "rename":
              return goal ? operations.updateGoal(document, { ...goal, name: `Goal ${dice.below(1000)}` }, at) : null;
            case "pin":
              return operations.setPinCode(document, String(1000 + dice.below(9000)));
          }
        });
      }

      for (const device of devices) device.setOffline(false);
      for (let round = 0; round < 3; round += 1) for (const device of devices) expect((await device.sync()).success).toBe(true);

      const held = await servicePull();
      for (const device of devices) {
        const document = device.load();
        expect(versions(document as unknown as Record<string, Row[]>, document.settings?.pinCode)).toEqual(held);
      }
    },
    180_000,
  );
});

describe("two devices used at random", () => {
  type Version = { stamp: Stamp; record: Record<string, unknown> | null };

  /**
   * Every version any device made, keyed by list and id; the one with the greatest stamp is the truth, but
   * for a goal's saved amount, which is its start plus every movement any device made.
   */
  class Oracle {
    readonly versions = new Map<string, Version>();
    readonly goalAmounts = new Map<string, number>();
    /** Per goal and deleted transaction, the movement its deletion undid: once, however many devices delete it. */
    readonly reversals = new Map<string, Map<string, number>>();
    put(key: string, record: Record<string, unknown> | null, stamp: Stamp) {
      const held = this.versions.get(key);
      if (!held || compareStamps(stamp, held.stamp) > 0) this.versions.set(key, { stamp, record });
    }
    /** Notes what one local change made: records it stamped anew, and the ones it removed (with their tombstone). */
    note(before: ZembraDocument, after: ZembraDocument, tombstone?: Stamp) {
      const reversed =
        tombstone && before.transactions.find((record) => record.goalId && !after.transactions.some((kept) => kept.id === record.id));
      for (const list of ["transactions", "categories", "goals"] as const) {
        type Stamped = { id: string; updatedAt?: number; deviceId?: string };
        const old = new Map((before[list] as Stamped[]).map((record) => [record.id, record]));
        const now = new Set<string>();
        for (const record of after[list] as Stamped[]) {
          now.add(record.id);
          if (compareStamps(stampOf(record), stampOf(old.get(record.id))) !== 0) this.put(`${list}/${record.id}`, record, stampOf(record));
        }
        if (list === "goals" && reversed) {
          const moved = after.goals.find((goal) => goal.id === reversed.goalId)!.movements?.reversals?.[reversed.id];
          const byTransaction = this.reversals.get(reversed.goalId!) ?? new Map<string, number>();
          const held = byTransaction.get(reversed.id);
          // Edited on one device before the other deleted it: the larger reversal counts, as on the devices.
          if (moved !== undefined && (held === undefined || Math.abs(moved) > Math.abs(held))) byTransaction.set(reversed.id, moved);
          this.reversals.set(reversed.goalId!, byTransaction);
        } else if (list === "goals") {
          for (const goal of after.goals) {
            const moved = goal.currentAmount - (before.goals.find((held) => held.id === goal.id)?.currentAmount ?? 0);
            this.goalAmounts.set(goal.id, (this.goalAmounts.get(goal.id) ?? 0) + moved);
          }
        }
        for (const id of old.keys()) {
          if (now.has(id)) continue;
          expect(tombstone, `${list}/${id} left without a deletion`).toBeDefined();
          this.put(`${list}/${id}`, null, tombstone!);
        }
      }
      if (compareStamps(stampOf(after.settings), stampOf(before.settings)) !== 0) {
        this.put("profile", { pinCode: after.settings.pinCode ?? null }, stampOf(after.settings));
      }
    }
  }

  const essentials: Record<string, (record: Record<string, unknown>) => unknown> = {
    transactions: (r) => [r.id, r.type, r.amount, r.categoryId ?? null, r.goalId ?? null, r.date, r.description ?? ""],
    categories: (r) => [r.id, r.name, r.monthlyLimit ?? null],
    goals: (r) => [r.id, r.name, r.targetAmount, r.currentAmount],
  };

  function viewOf(document: LoadedDocument) {
    const view: Record<string, unknown[]> = {};
    for (const list of Object.keys(essentials)) {
      view[list] = ((document as unknown as Record<string, Array<Record<string, unknown>>>)[list] ?? [])
        .map(essentials[list])
        .sort((a, b) => String((a as unknown[])[0]).localeCompare(String((b as unknown[])[0])));
    }
    return { ...view, pinCode: document.settings?.pinCode ?? null };
  }

  function oracleView(oracle: Oracle) {
    const view: Record<string, unknown[]> = { transactions: [], categories: [], goals: [] };
    let pinCode: unknown = null;
    for (const [key, { record }] of oracle.versions) {
      const [list, id] = key.split("/");
      if (key === "profile") pinCode = record?.pinCode ?? null;
      else if (list === "goals" && record)
        view.goals.push(
          essentials.goals({
            ...record,
            currentAmount:
              (oracle.goalAmounts.get(id) ?? 0) + [...(oracle.reversals.get(id)?.values() ?? [])].reduce((sum, delta) => sum + delta, 0),
          }),
        );
      else if (record) view[list].push(essentials[list](record));
    }
    for (const list of Object.keys(view)) view[list].sort((a, b) => String((a as unknown[])[0]).localeCompare(String((b as unknown[])[0])));
    return { ...view, pinCode };
  }

  test.each([
    { seed: 1, clocks: [0, 0] },
    { seed: 2, clocks: [-10 * MINUTE, 0] },
    { seed: 3, clocks: [0, 0] },
    { seed: 4, clocks: [-DAY, 3_000] },
  ])(
    "seed $seed, clocks off by $clocks ms: after a few hundred operations each, both devices hold what the oracle holds",
    async ({ seed, clocks }) => {
      const dice = random(seed);
      const oracle = new Oracle();
      const start: ZembraDocument = {
        ...documentWith([]),
        categories: [0, 1, 2].map((index) => ({
          id: `cat-${index}`,
          name: `Category ${index}`,
          type: "expense" as const,
          icon: "i",
          color: "#111111",
          monthlyLimit: null,
          updatedAt: 0,
        })),
        // Saved amounts no run of removals can use up, so no movement stops at 0 and every one adds up; the
        // goals carry no tallies, as in documents of older pages.
        goals: [0, 1].map((index) => ({
          id: `goal-${index}`,
          name: `Goal ${index}`,
          targetAmount: 1000,
          currentAmount: 100_000,
          icon: "savings",
          color: "#222222",
          createdAt: "2025-01-01T00:00:00.000Z",
        })),
      };
      const devices = [
        await signedInDevice({ wallClock: () => Date.now() + clocks[0] }),
        await signedInDevice({ wallClock: () => Date.now() + clocks[1] }),
      ];
      devices[0].save(start);
      oracle.note({ ...start, transactions: [], categories: [], goals: [] }, start);
      await devices[0].sync();
      devices[1].save(documentWith([]));
      await devices[1].sync();
      const offline = [false, false];

      for (let step = 0; step < 600; step += 1) {
        const which = dice.below(2);
        const device = devices[which];
        const before = device.load() as ZembraDocument;
        const roll = dice.next();
        if (roll < 0.08) {
          offline[which] = !offline[which];
          device.setOffline(offline[which]);
          continue;
        }
        if (roll < 0.25) {
          await device.sync();
          continue;
        }
        const transaction = before.transactions.length ? dice.pick(before.transactions) : null;
        const goal = dice.pick(before.goals);
        const kind = dice.pick([
          "add",
          "add",
          "edit",
          "delete",
          "deleteOnBoth",
          "deposit",
          "deposit",
          "withdraw",
          "rename",
          "limit",
          "pin",
        ] as const);
        if (kind === "deleteOnBoth") {
          // One goal movement deleted on both devices before they meet.
          const movement = before.transactions.find(
            (record) => record.goalId && devices.every((each) => each.load().transactions.some((held) => held.id === record.id)),
          );
          for (const each of movement ? devices : []) {
            const held = each.load() as ZembraDocument;
            each.change((document, at) => operations.deleteTransaction(document, movement!.id, at));
            const deleted = each.load() as ZembraDocument;
            oracle.note(
              held,
              deleted,
              deleted.pendingDeletions?.transactions?.find((deletion) => deletion.id === movement!.id),
            );
          }
          continue;
        }
        device.change((document, at) => {
          switch (kind) {
            case "add":
              return operations.addTransaction(
                document,
                {
                  type: dice.pick(["income", "expense"] as const),
                  amount: 1 + dice.below(500),
                  categoryId: dice.pick(document.categories).id,
                  date: "2026-12-01",
                  description: "",
                },
                at,
              );
            case "edit":
              return transaction ? operations.updateTransaction(document, { ...transaction, amount: 1 + dice.below(500) }, at) : null;
            case "delete":
              return transaction ? operations.deleteTransaction(document, transaction.id, at) : null;
            case "deposit":
              return operations.depositToGoal(document, { goalId: goal.id, amount: 1 + dice.below(50), description: "" }, at);
            case "withdraw":
              return operations.withdrawFromGoal(document, { goalId: goal.id, amount: 1 + dice.below(50), description: "" }, at);
            case "rename":
              return operations.updateGoal(document, { ...goal, name: `Goal ${dice.below(1000)}` }, at);
            case "limit": {
              const category = dice.pick(document.categories);
              return operations.updateCategory(
                document,
                { ...category, monthlyLimit: dice.next() < 0.3 ? null : 100 * (1 + dice.below(20)) },
                at,
              );
            }
            case "pin":
              return operations.setPinCode(document, dice.next() < 0.3 ? null : String(1000 + dice.below(9000)));
          }
        });
        const after = device.load() as ZembraDocument;
        const tombstone =
          kind === "delete" ? after.pendingDeletions?.transactions?.find((deletion) => deletion.id === transaction?.id) : undefined;
        oracle.note(before, after, tombstone);
      }

      for (const [index, device] of devices.entries()) if (offline[index]) device.setOffline(false);
      for (const device of [devices[0], devices[1], devices[0]]) expect((await device.sync()).success).toBe(true);

      const expected = oracleView(oracle);
      for (const device of devices) expect(viewOf(device.load())).toEqual(expected);
      expect(computeBalance(devices[0].load() as ZembraDocument)).toBe(computeBalance(devices[1].load() as ZembraDocument));
    },
    120_000,
  );
});
