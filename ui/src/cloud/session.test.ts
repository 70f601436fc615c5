import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import {
  ACCESS_TOKEN_KEY,
  LAST_SYNC_KEY,
  REFRESH_TOKEN_KEY,
  REMEMBER_ME_KEY,
  SessionClient,
  USER_KEY,
  makeSignInSessionId,
  type SessionEnvironment,
} from "./session";

const user = { id: "u1", email: "ann@example.test", name: "Ann" };
const session = { user, accessToken: "access-1", refreshToken: "refresh-1" };

/** The host's secret commands over a map; `refuse` behaves like a machine without a Secret Service. */
function hostWithSecrets(refuse = false) {
  const secrets = new Map<string, string>();
  const unavailable = () => Promise.reject("Protected storage unavailable: no Secret Service");
  const environment: Partial<SessionEnvironment> = {
    hasHost: () => true,
    getSecret: async (name) => (refuse ? unavailable() : (secrets.get(name) ?? null)),
    setSecret: async (name, value) => (refuse ? unavailable() : secrets.set(name, value)),
    deleteSecret: async (name) => (refuse ? unavailable() : secrets.delete(name)),
  };
  return { secrets, environment };
}

const noHost: Partial<SessionEnvironment> = { hasHost: () => false };

function jsonResponse(body: unknown, status = 200) {
  return new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });
}

function storedEverywhere() {
  const entries: Record<string, string | null> = {};
  for (const key of [USER_KEY, ACCESS_TOKEN_KEY, REFRESH_TOKEN_KEY, REMEMBER_ME_KEY, LAST_SYNC_KEY]) {
    entries[`local:${key}`] = localStorage.getItem(key);
    entries[`session:${key}`] = sessionStorage.getItem(key);
  }
  return entries;
}

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe("where a session is kept", () => {
  test("remembered with protected storage: tokens only there, user and flag in local storage", async () => {
    const { secrets, environment } = hostWithSecrets();
    const client = new SessionClient(environment);
    sessionStorage.setItem(ACCESS_TOKEN_KEY, "stale");
    await client.saveAuthSession(session, true);
    expect(Object.fromEntries(secrets)).toEqual({ [ACCESS_TOKEN_KEY]: "access-1", [REFRESH_TOKEN_KEY]: "refresh-1" });
    expect(storedEverywhere()).toMatchObject({
      [`local:${USER_KEY}`]: JSON.stringify(user),
      [`local:${REMEMBER_ME_KEY}`]: "true",
      [`local:${ACCESS_TOKEN_KEY}`]: null,
      [`local:${REFRESH_TOKEN_KEY}`]: null,
      [`session:${ACCESS_TOKEN_KEY}`]: null,
    });
    expect(await client.getAccessToken()).toBe("access-1");
    expect(await client.getRefreshToken()).toBe("refresh-1");
    expect(client.getStoredUser()).toEqual(user);
  });

  test.each([
    ["session-only by choice", hostWithSecrets().environment, false],
    ["remembered without a host", noHost, true],
    ["remembered while protected storage refuses", hostWithSecrets(true).environment, true],
  ])("%s: everything in session storage, nothing in local storage", async (_name, environment, remember) => {
    const client = new SessionClient(environment);
    localStorage.setItem(USER_KEY, JSON.stringify({ id: "old" }));
    localStorage.setItem(REMEMBER_ME_KEY, "true");
    await client.saveAuthSession(session, remember);
    expect(storedEverywhere()).toEqual({
      ...Object.fromEntries(Object.keys(storedEverywhere()).map((key) => [key, null])),
      [`session:${USER_KEY}`]: JSON.stringify(user),
      [`session:${ACCESS_TOKEN_KEY}`]: "access-1",
      [`session:${REFRESH_TOKEN_KEY}`]: "refresh-1",
    });
    expect(await client.getAccessToken()).toBe("access-1");
    expect(client.getStoredUser()).toEqual(user);
  });

  test("the remembered place is read before the session-only one", async () => {
    const { environment } = hostWithSecrets();
    const client = new SessionClient(environment);
    await client.saveAuthSession(session, true);
    sessionStorage.setItem(ACCESS_TOKEN_KEY, "session-token");
    sessionStorage.setItem(USER_KEY, JSON.stringify({ id: "other" }));
    expect(await client.getAccessToken()).toBe("access-1");
    expect(client.getStoredUser()).toEqual(user);
  });

  test("sign-out removes every entry from both places, the secrets and the last-sync time", async () => {
    const { secrets, environment } = hostWithSecrets();
    const client = new SessionClient(environment);
    await client.saveAuthSession(session, true);
    sessionStorage.setItem(USER_KEY, "x");
    sessionStorage.setItem(ACCESS_TOKEN_KEY, "x");
    sessionStorage.setItem(REFRESH_TOKEN_KEY, "x");
    localStorage.setItem(LAST_SYNC_KEY, "123");
    await client.clearAuthSession();
    expect(Object.values(storedEverywhere()).every((value) => value === null)).toBe(true);
    expect(secrets.size).toBe(0);
    expect(client.getStoredUser()).toBeNull();
    expect(await client.getAccessToken()).toBeNull();
  });

  test.each(["{not json", "", "[1,2]", "42"])("a stored user of %j counts as signed out", (text) => {
    localStorage.setItem(USER_KEY, text);
    expect(new SessionClient(noHost).getStoredUser()).toBeNull();
  });
});

describe("tokens an earlier installation left in local storage", () => {
  beforeEach(() => {
    localStorage.setItem(USER_KEY, JSON.stringify(user));
    localStorage.setItem(REMEMBER_ME_KEY, "true");
    localStorage.setItem(ACCESS_TOKEN_KEY, "legacy-access");
    localStorage.setItem(REFRESH_TOKEN_KEY, "legacy-refresh");
  });

  test("move into protected storage and leave local storage", async () => {
    const { secrets, environment } = hostWithSecrets();
    const client = new SessionClient(environment);
    expect(await client.getAccessToken()).toBe("legacy-access");
    expect(Object.fromEntries(secrets)).toEqual({ [ACCESS_TOKEN_KEY]: "legacy-access", [REFRESH_TOKEN_KEY]: "legacy-refresh" });
    expect(localStorage.getItem(ACCESS_TOKEN_KEY)).toBeNull();
    expect(localStorage.getItem(REFRESH_TOKEN_KEY)).toBeNull();
    expect(client.getStoredUser()).toEqual(user);
  });

  test.each([
    ["without a host", noHost],
    ["while protected storage refuses", hostWithSecrets(true).environment],
  ])("%s the session stays for this run only", async (_name, environment) => {
    const client = new SessionClient(environment);
    await client.moveLegacyTokens();
    expect(storedEverywhere()).toMatchObject({
      [`local:${ACCESS_TOKEN_KEY}`]: null,
      [`local:${REFRESH_TOKEN_KEY}`]: null,
      [`local:${USER_KEY}`]: null,
      [`session:${ACCESS_TOKEN_KEY}`]: "legacy-access",
      [`session:${REFRESH_TOKEN_KEY}`]: "legacy-refresh",
      [`session:${USER_KEY}`]: JSON.stringify(user),
    });
    expect(await client.getRefreshToken()).toBe("legacy-refresh");
  });
});

describe("sign-in session id", () => {
  test("is d_, eight random base-36 characters and the time in base 36", () => {
    const now = 1_733_000_000_000;
    const id = makeSignInSessionId(now);
    expect(id).toMatch(/^d_[0-9a-z]{8}/);
    expect(id.slice(10)).toBe(now.toString(36));
  });

  test("differs between calls at the same instant", () => {
    const ids = new Set(Array.from({ length: 50 }, () => makeSignInSessionId(1)));
    expect(ids.size).toBe(50);
  });
});

describe("opening addresses", () => {
  test("the login address falls back to a new window when the host cannot open it", async () => {
    const opened: unknown[][] = [];
    const client = new SessionClient({
      ...noHost,
      serviceBaseUrl: () => "http://127.0.0.1:9",
      openUrl: () => Promise.reject("Refused to open address: zembra"),
      openWindow: (...args) => void opened.push(args),
      fetch: () => Promise.reject(new TypeError("Failed to fetch")),
    });
    const controller = new AbortController();
    const signIn = client.loginWithGoogle(undefined, true, controller.signal);
    await vi.waitFor(() => expect(opened).toHaveLength(1));
    controller.abort();
    await expect(signIn).rejects.toThrow("Canceled");
    expect(opened[0]).toEqual([expect.stringMatching(/^http:\/\/127\.0\.0\.1:9\/api\/auth\/google\/login\?sessionId=d_/), "_blank"]);
  });

  test("the product website falls back to a window without opener", async () => {
    const opened: unknown[][] = [];
    const client = new SessionClient({
      websiteUrl: () => "https://zembra.example.test/",
      openUrl: () => Promise.reject("no host"),
      openWindow: (...args) => void opened.push(args),
    });
    await client.openProductWebsite();
    expect(opened).toEqual([["https://zembra.example.test/", "_blank", "noopener,noreferrer"]]);
  });

  test("the account page is the service's, opened by the host or else in a window without opener", async () => {
    const asked: string[] = [];
    const opened: unknown[][] = [];
    const environment = {
      serviceBaseUrl: () => "https://service.example.test",
      openWindow: (...args: unknown[]) => void opened.push(args),
    };
    await new SessionClient({ ...environment, openUrl: async (url) => void asked.push(url) }).openAccountPage();
    await new SessionClient({ ...environment, openUrl: () => Promise.reject("no host") }).openAccountPage();
    expect(asked).toEqual(["https://service.example.test/account"]);
    expect(opened).toEqual([["https://service.example.test/account", "_blank", "noopener,noreferrer"]]);
  });
});

describe("sign-in poll without a reachable service", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  let browserOpened: Promise<void>;

  /** The poll's clock starts once the browser is open (after the challenge is hashed): tests wait for that. */
  function clientWithFetch(fetch: SessionEnvironment["fetch"]) {
    let opened: () => void;
    browserOpened = new Promise((resolve) => (opened = resolve));
    const openUrl = async () => void opened();
    return new SessionClient({ ...noHost, serviceBaseUrl: () => "http://127.0.0.1:9", openUrl, fetch });
  }

  test("the network down for 180 s ends with the timeout message after the last poll", async () => {
    const fetch = vi.fn(() => Promise.reject(new TypeError("Load failed")));
    const outcome = clientWithFetch(fetch)
      .loginWithGoogle()
      .catch((error: Error) => error.message);
    await browserOpened;
    await vi.advanceTimersByTimeAsync(179_999);
    expect(fetch).toHaveBeenCalledTimes(119);
    await vi.advanceTimersByTimeAsync(1501);
    expect(await outcome).toBe("Время ожидания входа истекло");
    expect(fetch).toHaveBeenCalledTimes(120);
  });

  test.each<[string, () => Promise<Response>, string]>([
    ["an answer that is not JSON fails with the parser's message", async () => new Response("<html>"), "JSON"],
    ["status failed without error text", async () => jsonResponse({ status: "failed", error: "" }), "Ошибка входа"],
  ])("%s", async (_name, answer, message) => {
    const outcome = clientWithFetch(vi.fn(answer))
      .loginWithGoogle()
      .catch((error: Error) => error.message);
    await browserOpened;
    await vi.advanceTimersByTimeAsync(1500);
    expect(await outcome).toContain(message);
  });

  test("a success answered with an error status still signs in", async () => {
    const onMessage = vi.fn();
    const client = clientWithFetch(async () => jsonResponse({ status: "success", ...session }, 500));
    const outcome = client.loginWithGoogle(onMessage, false);
    await browserOpened;
    await vi.advanceTimersByTimeAsync(1500);
    expect(await outcome).toEqual(user);
    expect(onMessage).toHaveBeenCalledWith("Вход успешен!");
    expect(sessionStorage.getItem(ACCESS_TOKEN_KEY)).toBe("access-1");
  });
});

test.each([
  [401, true],
  [403, true],
  [500, false],
  [503, false],
])("a refresh answered %i ends the session: %s", async (status, ends) => {
  const client = new SessionClient({ ...noHost, fetch: async () => jsonResponse({ error: "no" }, status) });
  await client.saveAuthSession(session, false);
  const ended = vi.fn();
  client.onSessionEnded(ended);
  expect(await client.refreshAccessToken()).toBeNull();
  expect(client.getStoredUser() === null).toBe(ends);
  expect(await client.getRefreshToken()).toBe(ends ? null : "refresh-1");
  expect(ended).toHaveBeenCalledTimes(ends ? 1 : 0);
});

test("refresh without a refresh token makes no request", async () => {
  const fetch = vi.fn();
  expect(await new SessionClient({ ...noHost, fetch }).refreshAccessToken()).toBeNull();
  expect(fetch).not.toHaveBeenCalled();
});
