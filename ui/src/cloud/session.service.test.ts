// Sign-in and token refresh against the real account service on loopback.
import { createServer } from "node:net";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { completeSignIn, httpRequest, sessionIdOf, signUp, startService, type RunningService } from "../../tests/support/service";
import { ACCESS_TOKEN_KEY, LAST_SYNC_KEY, REFRESH_TOKEN_KEY, SessionClient, USER_KEY, VERIFIER_HEADER, signInChallenge } from "./session";

let service: RunningService;

beforeAll(async () => {
  service = await startService();
});

afterAll(async () => {
  await service?.stop();
});

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
});

/** The system browser: notes the address; `completeSignIn` then loads its page and posts the form. */
async function browserOpens(url: string, opened: string[]): Promise<void> {
  opened.push(url);
}

/** A page without a host whose "system browser" loads the address it was asked to open. */
function signInPage() {
  const opened: string[] = [];
  const polls: string[] = [];
  const client = new SessionClient({
    hasHost: () => false,
    serviceBaseUrl: () => service.baseUrl,
    openUrl: (url) => browserOpens(url, opened),
    fetch: (input, init) => {
      if (String(input).includes("/api/auth/session/")) polls.push(String(input));
      return fetch(input, init);
    },
  });
  return { client, opened, polls };
}

let accountNumber = 0;
const nextEmail = () => `person${++accountNumber}@example.test`;

describe("browser sign-in", () => {
  test("polls while the sign-in is open, then stores the session and reports success", async () => {
    const { client, opened, polls } = signInPage();
    const messages: string[] = [];
    const email = nextEmail();
    const signIn = client.loginWithGoogle((text) => messages.push(text), false);
    await vi.waitFor(() => expect(polls.length).toBeGreaterThanOrEqual(2), { timeout: 6000, interval: 100 });
    await completeSignIn(opened[0], { email, password: "long enough secret", name: "Ann", register: true });

    const user = await signIn;
    expect(user).toMatchObject({ email, name: "Ann" });
    expect(messages).toEqual(["Вход успешен!"]);
    expect(client.getStoredUser()).toEqual(user);
    expect(await client.getAccessToken()).toBeTruthy();
    expect(polls.every((url) => url === `${service.baseUrl}/api/auth/session/${sessionIdOf(opened[0])}`)).toBe(true);
  }, 15_000);

  test("a sign-in cancelled in the browser fails with the service's error", async () => {
    const { client, opened } = signInPage();
    const signIn = client.loginWithGoogle();
    await vi.waitFor(() => expect(opened).toHaveLength(1), { timeout: 4000, interval: 50 });
    await completeSignIn(opened[0], { email: "x@example.test", password: "x", cancel: true });
    await expect(signIn).rejects.toThrow("Sign-in was cancelled");
    expect(client.getStoredUser()).toBeNull();
  }, 10_000);

  test("cancelling in the app ends the poll with Canceled and stores nothing", async () => {
    const { client, polls } = signInPage();
    const controller = new AbortController();
    const signIn = client.loginWithGoogle(undefined, true, controller.signal);
    await vi.waitFor(() => expect(polls).toHaveLength(1), { timeout: 4000, interval: 50 });
    controller.abort();
    await expect(signIn).rejects.toThrow("Canceled");
    expect(client.getStoredUser()).toBeNull();
  }, 10_000);
});

describe("the sign-in poll", () => {
  test("proves with the verifier that it belongs to the page that opened the login address", async () => {
    const opened: string[] = [];
    const verifiers: string[] = [];
    const client = new SessionClient({
      hasHost: () => false,
      serviceBaseUrl: () => service.baseUrl,
      openUrl: (url) => browserOpens(url, opened),
      fetch: (input, init) => {
        verifiers.push(new Headers(init?.headers).get(VERIFIER_HEADER) ?? "");
        return fetch(input, init);
      },
    });
    const signIn = client.loginWithGoogle(undefined, false);
    await vi.waitFor(() => expect(verifiers.length).toBeGreaterThanOrEqual(1), { timeout: 4000, interval: 50 });
    await completeSignIn(opened[0], { email: nextEmail(), password: "long enough secret", register: true });
    await signIn;
    const challenge = new URL(opened[0]).searchParams.get("challenge");
    expect(verifiers[0]).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(new Set(verifiers).size).toBe(1);
    expect(challenge).toBe(await signInChallenge(verifiers[0]));
  }, 15_000);
});

describe("the sign-in challenge", () => {
  test("is the unpadded base64url SHA-256 of the verifier", async () => {
    // The published example pair of the PKCE standard.
    expect(await signInChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")).toBe("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  });
});

async function unusedPort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as { port: number };
  await new Promise((resolve) => server.close(resolve));
  return port;
}

describe("token refresh", () => {
  async function signedIn(baseUrl = service.baseUrl) {
    const session = await signUp(service.baseUrl, { email: nextEmail(), password: "long enough secret" });
    const requests: string[] = [];
    const client = new SessionClient({
      hasHost: () => false,
      serviceBaseUrl: () => baseUrl,
      fetch: (input, init) => {
        requests.push(`${init?.method ?? "GET"} ${new URL(String(input)).pathname}`);
        return fetch(input, init);
      },
    });
    await client.saveAuthSession(session, false);
    return { client, session, requests };
  }

  test("stores both renewed tokens; refreshes asked for at once share one renewal", async () => {
    const { client, session, requests } = await signedIn();
    const [renewed, alsoRenewed] = await Promise.all([client.refreshAccessToken(), client.refreshAccessToken()]);
    expect(renewed).toBeTruthy();
    expect(alsoRenewed).toBe(renewed);
    expect(requests).toEqual(["POST /api/auth/refresh"]);
    expect(renewed).not.toBe(session.accessToken);
    expect(await client.getAccessToken()).toBe(renewed);
    const rotated = await client.getRefreshToken();
    expect(rotated).toBeTruthy();
    expect(rotated).not.toBe(session.refreshToken);

    // The next renewal uses the rotated token, and still works.
    expect(await client.refreshAccessToken()).toBeTruthy();
    expect(await client.getRefreshToken()).not.toBe(rotated);
  });

  test("a refused refresh ends the stored session", async () => {
    const { client } = await signedIn();
    sessionStorage.setItem(REFRESH_TOKEN_KEY, "not a token the service issued");
    localStorage.setItem(LAST_SYNC_KEY, "1");
    expect(await client.refreshAccessToken()).toBeNull();
    for (const key of [USER_KEY, ACCESS_TOKEN_KEY, REFRESH_TOKEN_KEY]) expect(sessionStorage.getItem(key)).toBeNull();
    expect(localStorage.getItem(LAST_SYNC_KEY)).toBeNull();
    expect(client.getStoredUser()).toBeNull();
  });

  test("an unreachable service leaves the session alone", async () => {
    const { client, session } = await signedIn(`http://127.0.0.1:${await unusedPort()}`);
    expect(await client.refreshAccessToken()).toBeNull();
    expect(await client.getAccessToken()).toBe(session.accessToken);
    expect(await client.getRefreshToken()).toBe(session.refreshToken);
  });

  test("sign-out revokes the device's tokens on the service before forgetting them", async () => {
    const { client, session, requests } = await signedIn();
    await client.signOut();
    expect(requests).toEqual(["POST /api/auth/sign-out"]);
    expect(client.getStoredUser()).toBeNull();
    const pull = await httpRequest(`${service.baseUrl}/api/sync/pull`, "GET", undefined, {
      Authorization: `Bearer ${session.accessToken}`,
    });
    expect(pull.status).toBe(401);
    const refresh = await httpRequest(
      `${service.baseUrl}/api/auth/refresh`,
      "POST",
      JSON.stringify({ refreshToken: session.refreshToken }),
      {
        "Content-Type": "application/json",
      },
    );
    expect(refresh.status).toBe(401);
  });

  test("sign-out with the service unreachable still forgets the session here", async () => {
    const { client } = await signedIn(`http://127.0.0.1:${await unusedPort()}`);
    await client.signOut();
    expect(client.getStoredUser()).toBeNull();
    expect(await client.getRefreshToken()).toBeNull();
  });

  test("getValidAccessToken uses the stored token unchanged and refreshes only without one", async () => {
    const { client, session, requests } = await signedIn();
    expect(await client.getValidAccessToken()).toBe(session.accessToken);
    expect(requests).toEqual([]);
    sessionStorage.removeItem(ACCESS_TOKEN_KEY);
    const renewed = await client.getValidAccessToken();
    expect(renewed).toBeTruthy();
    expect(requests).toEqual(["POST /api/auth/refresh"]);
  });
});

describe("sign-in methods", () => {
  test("the service offers its own accounts; an unreachable one is taken to as well", async () => {
    const own = { ownAccounts: true, providers: [] };
    expect(await new SessionClient({ serviceBaseUrl: () => service.baseUrl }).signInMethods()).toEqual(own);
    const port = await unusedPort();
    const unreachable = new SessionClient({ serviceBaseUrl: () => `http://127.0.0.1:${port}` });
    expect(await unreachable.signInMethods()).toEqual(own);
  });

  test.each([
    [
      "one provider instead of own accounts",
      { ownAccounts: false, providers: [{ id: "corp", name: "Corp ID" }] },
      { ownAccounts: false, providers: [{ id: "corp", name: "Corp ID" }] },
    ],
    [
      "providers without names are left out",
      { ownAccounts: true, providers: [{ id: "x" }, { id: "y", name: " " }, 5] },
      { ownAccounts: true, providers: [] },
    ],
    ["nothing offered falls back to own accounts", { ownAccounts: false, providers: [] }, { ownAccounts: true, providers: [] }],
    ["not an object", ["password"], { ownAccounts: true, providers: [] }],
  ])("%s", async (_name, answer, expected) => {
    const client = new SessionClient({
      serviceBaseUrl: () => "http://service.invalid",
      fetch: async () => new Response(JSON.stringify(answer), { headers: { "Content-Type": "application/json" } }),
    });
    expect(await client.signInMethods()).toEqual(expected);
  });
});
