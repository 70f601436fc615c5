// The account side of the service client: the stored session, the browser sign-in, token refresh and the
// system browser.
//
// Where a session lives:
// - remembered (kept across restarts): the user record and the flag in local storage, the two tokens in the
//   host's protected secret storage. Tokens are never written to local storage. A remembered session needs
//   protected storage; without a host, or when the host's secret storage refuses, the whole session is kept
//   session-only instead.
// - session-only: the user record and both tokens in session storage.
// Readers look in the remembered place first, then in the session-only place.
//
// Reading API: `getStoredUser` is synchronous (the user record is in Web Storage). Token readers are
// asynchronous because protected storage is reached through the host: `getAccessToken`, `getRefreshToken`
// and `getValidAccessToken` return promises. Tokens an earlier installation left in local storage are moved
// into protected storage before the first token is read; `moveLegacyTokens` may be awaited at start to do it
// early, but no caller has to.

import * as bridge from "../host/bridge";
import { serviceBaseUrl, websiteUrl } from "./config";
import { serviceFetch } from "./http";

export const USER_KEY = "zembra_auth_user";
export const ACCESS_TOKEN_KEY = "zembra_auth_access_token";
export const REFRESH_TOKEN_KEY = "zembra_auth_refresh_token";
export const REMEMBER_ME_KEY = "zembra_auth_remember_me";
export const LAST_SYNC_KEY = "zembra_last_sync_timestamp";

const TOKEN_KEYS = [ACCESS_TOKEN_KEY, REFRESH_TOKEN_KEY] as const;
type TokenKey = (typeof TOKEN_KEYS)[number];

export const SIGN_IN_POLL_INTERVAL_MS = 1500;
export const SIGN_IN_TIME_LIMIT_MS = 180_000;
export const SIGN_IN_SUCCESS_MESSAGE = "Вход успешен!";
export const SIGN_IN_FAILED_MESSAGE = "Ошибка входа";
export const SIGN_IN_TIMEOUT_MESSAGE = "Время ожидания входа истекло";
export const CANCELED_MESSAGE = "Canceled";

export interface User {
  id: string;
  email?: string;
  name?: string;
  avatarUrl?: string;
  [field: string]: unknown;
}

export interface AuthSession {
  user: User;
  accessToken: string;
  refreshToken: string;
}

/** An identity provider the service signs people in with besides its own accounts. */
export interface SignInProvider {
  id: string;
  name: string;
}

/** How the service signs people in: its own e-mail and password accounts, and any configured providers. */
export interface SignInMethods {
  ownAccounts: boolean;
  providers: SignInProvider[];
}

/** What the service's own accounts need no answer to: the embedded service always offers them. */
export const OWN_ACCOUNTS_ONLY: SignInMethods = { ownAccounts: true, providers: [] };

function signInMethodsOf(answer: unknown): SignInMethods {
  if (typeof answer !== "object" || answer === null) return OWN_ACCOUNTS_ONLY;
  const { ownAccounts, providers } = answer as { ownAccounts?: unknown; providers?: unknown };
  const named = Array.isArray(providers)
    ? providers.filter(
        (provider): provider is SignInProvider =>
          typeof provider?.id === "string" && typeof provider?.name === "string" && provider.name.trim() !== "",
      )
    : [];
  const own = typeof ownAccounts === "boolean" ? ownAccounts : true;
  return { ownAccounts: own || named.length === 0, providers: named.map(({ id, name }) => ({ id, name })) };
}

/** What the client needs from the outside world; tests replace parts of it. */
export interface SessionEnvironment {
  hasHost(): boolean;
  getSecret(name: string): Promise<string | null>;
  setSecret(name: string, value: string): Promise<unknown>;
  deleteSecret(name: string): Promise<unknown>;
  openUrl(url: string): Promise<unknown>;
  openWindow(url: string, target: string, features?: string): void;
  serviceBaseUrl(): string;
  websiteUrl(): string;
  fetch: typeof fetch;
  localStorage(): Storage;
  sessionStorage(): Storage;
}

function defaultEnvironment(): SessionEnvironment {
  return {
    hasHost: bridge.hasHost,
    getSecret: bridge.getSecret,
    setSecret: bridge.setSecret,
    deleteSecret: bridge.deleteSecret,
    openUrl: bridge.openUrl,
    openWindow: (url, target, features) => void window.open(url, target, features),
    serviceBaseUrl,
    websiteUrl,
    fetch: serviceFetch,
    localStorage: () => localStorage,
    sessionStorage: () => sessionStorage,
  };
}

type Place = "remembered" | "sessionOnly";

interface StoredToken {
  value: string;
  place: Place;
}

const BASE36_DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz";
// Largest multiple of 36 below 256: bytes at or above it are drawn again so every digit is equally likely.
const UNBIASED_BYTE_LIMIT = 252;

/** "d_", eight cryptographically random base-36 characters, then the current time in base 36. */
export function makeSignInSessionId(nowMs: number = Date.now()): string {
  let random = "";
  const bytes = new Uint8Array(16);
  while (random.length < 8) {
    crypto.getRandomValues(bytes);
    for (const byte of bytes) {
      if (byte < UNBIASED_BYTE_LIMIT && random.length < 8) random += BASE36_DIGITS[byte % 36];
    }
  }
  return `d_${random}${nowMs.toString(36)}`;
}

/** The header that proves a status poll comes from the page that opened the sign-in. */
export const VERIFIER_HEADER = "X-Zembra-Verifier";

function base64url(bytes: Uint8Array): string {
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

/** A one-time secret of the sign-in: 32 random bytes as 43 base64url characters. */
export function makeSignInVerifier(): string {
  return base64url(crypto.getRandomValues(new Uint8Array(32)));
}

/** What the login address carries instead of the verifier: base64url(SHA-256(verifier)) without padding. */
export async function signInChallenge(verifier: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier));
  return base64url(new Uint8Array(digest));
}

function isAbort(error: unknown): boolean {
  return error instanceof Error && error.name === "AbortError";
}

/** The message of a failure: host rejections are plain texts, everything else an Error; "" when none. */
export function errorMessage(error: unknown): string {
  if (typeof error === "string") return error;
  return error instanceof Error ? error.message : "";
}

/** Resolves after `ms`, or at once when the signal is set (the caller checks the signal afterwards). */
function pause(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    if (signal?.aborted) return resolve();
    const done = () => {
      clearTimeout(timer);
      signal?.removeEventListener("abort", done);
      resolve();
    };
    const timer = setTimeout(done, ms);
    signal?.addEventListener("abort", done, { once: true });
  });
}

/** The answers to a refresh that mean the session is over; any other failure may pass. */
const SESSION_REFUSED_STATUSES = new Set([400, 401, 403]);

/** A fetch that could not reach the service at all (as opposed to an answer we could not use). */
class NetworkFailure extends Error {}

export class SessionClient {
  private readonly env: SessionEnvironment;
  private legacyMove: Promise<void> | null = null;
  // One renewal at a time: the service rotates refresh tokens and takes a second use of one as theft.
  private renewal: Promise<string | null> | null = null;
  private readonly endedListeners = new Set<() => void>();

  constructor(environment: Partial<SessionEnvironment> = {}) {
    this.env = { ...defaultEnvironment(), ...environment };
  }

  /** Asks the system browser to open an address through the host. */
  async openExternalUrl(url: string): Promise<void> {
    await this.env.openUrl(url);
  }

  /** Opens the product website; when the host cannot, in a new browser window without an opener. */
  openProductWebsite(): Promise<void> {
    return this.openInBrowser(this.env.websiteUrl());
  }

  /** Opens the service's account page (password, sign-out everywhere, deletion) the same way. */
  openAccountPage(): Promise<void> {
    return this.openInBrowser(`${this.env.serviceBaseUrl()}/account`);
  }

  private async openInBrowser(url: string): Promise<void> {
    try {
      await this.openExternalUrl(url);
    } catch (error) {
      console.warn("Failed to open the system browser, opening a window instead:", error);
      this.env.openWindow(url, "_blank", "noopener,noreferrer");
    }
  }

  getStoredUser(): User | null {
    const text = this.env.localStorage().getItem(USER_KEY) ?? this.env.sessionStorage().getItem(USER_KEY);
    if (!text) return null;
    try {
      const user = JSON.parse(text) as unknown;
      return typeof user === "object" && user !== null && !Array.isArray(user) ? (user as User) : null;
    } catch {
      return null;
    }
  }

  async getAccessToken(): Promise<string | null> {
    return (await this.readToken(ACCESS_TOKEN_KEY))?.value ?? null;
  }

  async getRefreshToken(): Promise<string | null> {
    return (await this.readToken(REFRESH_TOKEN_KEY))?.value ?? null;
  }

  /** Stores a session. A remembered session falls back to session-only when protected storage is unusable. */
  async saveAuthSession(session: AuthSession, remember = true): Promise<void> {
    await this.moveLegacyTokens();
    const userText = JSON.stringify(session.user);
    if (remember && (await this.storeTokensProtected(session.accessToken, session.refreshToken))) {
      const local = this.env.localStorage();
      local.setItem(USER_KEY, userText);
      local.setItem(REMEMBER_ME_KEY, "true");
      for (const key of [USER_KEY, ...TOKEN_KEYS]) this.env.sessionStorage().removeItem(key);
      return;
    }
    await this.storeSessionOnly(userText, session.accessToken, session.refreshToken);
  }

  async clearAuthSession(): Promise<void> {
    const local = this.env.localStorage();
    for (const key of [USER_KEY, REMEMBER_ME_KEY, ...TOKEN_KEYS, LAST_SYNC_KEY]) local.removeItem(key);
    for (const key of [USER_KEY, ...TOKEN_KEYS]) this.env.sessionStorage().removeItem(key);
    await this.deleteProtectedTokens();
  }

  /**
   * Browser sign-in: opens the service's login page and polls for its outcome every 1.5 s for at most 180 s.
   * Resolves with the user record; rejects with the service's error, "Canceled" or the timeout message.
   */
  async loginWithGoogle(onMessage?: (text: string) => void, remember = true, signal?: AbortSignal): Promise<User> {
    const sessionId = makeSignInSessionId();
    // Only the holder of the verifier may take the tokens, so a leaked session id (it travels in the
    // browser's address) cannot be used to sign in elsewhere.
    const verifier = makeSignInVerifier();
    const base = this.env.serviceBaseUrl();
    const loginUrl = `${base}/api/auth/google/login?sessionId=${sessionId}&challenge=${await signInChallenge(verifier)}`;
    try {
      await this.openExternalUrl(loginUrl);
    } catch (error) {
      console.warn("Failed to open the system browser, opening a window instead:", error);
      this.env.openWindow(loginUrl, "_blank");
    }

    const startedAt = Date.now();
    while (Date.now() - startedAt < SIGN_IN_TIME_LIMIT_MS) {
      if (signal?.aborted) throw new Error(CANCELED_MESSAGE);
      await pause(SIGN_IN_POLL_INTERVAL_MS, signal);
      if (signal?.aborted) throw new Error(CANCELED_MESSAGE);
      try {
        const user = await this.checkSignIn(`${base}/api/auth/session/${sessionId}`, verifier, remember, signal);
        if (user) {
          onMessage?.(SIGN_IN_SUCCESS_MESSAGE);
          return user;
        }
      } catch (error) {
        if (isAbort(error) || signal?.aborted) throw new Error(CANCELED_MESSAGE);
        if (error instanceof NetworkFailure || !errorMessage(error)) continue;
        throw error;
      }
    }
    throw new Error(SIGN_IN_TIMEOUT_MESSAGE);
  }

  /**
   * Calls the listener when the service refuses to renew the session (signed out everywhere, password changed,
   * account deleted) and it has been forgotten here; returns the unsubscribe.
   */
  onSessionEnded(listener: () => void): () => void {
    this.endedListeners.add(listener);
    return () => this.endedListeners.delete(listener);
  }

  /** How the service signs people in; its own accounts when it cannot be asked. */
  async signInMethods(): Promise<SignInMethods> {
    try {
      const response = await this.env.fetch(`${this.env.serviceBaseUrl()}/api/auth/methods`);
      if (!response.ok) return OWN_ACCOUNTS_ONLY;
      return signInMethodsOf(await response.json());
    } catch (error) {
      console.warn("Sign-in methods unavailable, offering the service's own accounts:", errorMessage(error));
      return OWN_ACCOUNTS_ONLY;
    }
  }

  /** Ends this device's session on the service (so copies of its tokens stop working), then forgets it here. */
  async signOut(): Promise<void> {
    const [access, refresh] = await Promise.all([this.getAccessToken(), this.getRefreshToken()]);
    if (access || refresh) {
      try {
        await this.env.fetch(`${this.env.serviceBaseUrl()}/api/auth/sign-out`, {
          method: "POST",
          headers: { "Content-Type": "application/json", ...(access ? { Authorization: `Bearer ${access}` } : {}) },
          body: JSON.stringify(refresh ? { refreshToken: refresh } : {}),
        });
      } catch (error) {
        console.warn("Sign-out could not reach the service:", errorMessage(error));
      }
    }
    await this.clearAuthSession();
  }

  /**
   * Renews the access token (and the refresh token, which the service rotates). A refused refresh ends the
   * session; an unreachable service leaves it alone. Calls made while one runs share its answer.
   */
  refreshAccessToken(): Promise<string | null> {
    this.renewal ??= this.renewTokens().finally(() => {
      this.renewal = null;
    });
    return this.renewal;
  }

  private async renewTokens(): Promise<string | null> {
    const refresh = await this.readToken(REFRESH_TOKEN_KEY);
    if (!refresh) return null;
    let response: Response;
    try {
      response = await this.env.fetch(`${this.env.serviceBaseUrl()}/api/auth/refresh`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ refreshToken: refresh.value }),
      });
    } catch (error) {
      console.warn("Token refresh failed:", errorMessage(error));
      return null;
    }
    if (SESSION_REFUSED_STATUSES.has(response.status)) {
      await this.clearAuthSession();
      for (const listener of this.endedListeners) listener();
      return null;
    }
    // Any other failure (the service restarting, a proxy's error page) leaves the session for a later try.
    if (!response.ok) return null;
    let answer: { accessToken?: unknown; refreshToken?: unknown; user?: unknown };
    try {
      answer = (await response.json()) as typeof answer;
    } catch {
      return null;
    }
    if (typeof answer?.accessToken !== "string" || !answer.accessToken) return null;
    const renewedRefresh = typeof answer.refreshToken === "string" && answer.refreshToken ? answer.refreshToken : null;
    await this.storeRenewedSession(refresh.place, answer.accessToken, renewedRefresh, answer.user);
    return answer.accessToken;
  }

  async getValidAccessToken(): Promise<string | null> {
    return (await this.getAccessToken()) ?? (await this.refreshAccessToken());
  }

  /** Moves tokens an earlier installation kept in local storage into protected storage (once per page). */
  moveLegacyTokens(): Promise<void> {
    this.legacyMove ??= this.moveLegacyTokensNow();
    return this.legacyMove;
  }

  private async moveLegacyTokensNow(): Promise<void> {
    const local = this.env.localStorage();
    const access = local.getItem(ACCESS_TOKEN_KEY);
    const refresh = local.getItem(REFRESH_TOKEN_KEY);
    if (access === null && refresh === null) return;
    const moved = await this.storeTokensProtected(access, refresh);
    for (const key of TOKEN_KEYS) local.removeItem(key);
    if (!moved) {
      const userText = local.getItem(USER_KEY);
      local.removeItem(USER_KEY);
      local.removeItem(REMEMBER_ME_KEY);
      const session = this.env.sessionStorage();
      if (userText !== null) session.setItem(USER_KEY, userText);
      if (access !== null) session.setItem(ACCESS_TOKEN_KEY, access);
      if (refresh !== null) session.setItem(REFRESH_TOKEN_KEY, refresh);
    }
  }

  private async readToken(key: TokenKey): Promise<StoredToken | null> {
    await this.moveLegacyTokens();
    if (this.env.hasHost()) {
      try {
        const value = await this.env.getSecret(key);
        if (value) return { value, place: "remembered" };
      } catch (error) {
        console.warn("Failed to read a token from protected storage:", errorMessage(error));
      }
    }
    const value = this.env.sessionStorage().getItem(key);
    return value ? { value, place: "sessionOnly" } : null;
  }

  /** Writes the given tokens to protected storage; false when there is none or it refuses. */
  private async storeTokensProtected(access: string | null, refresh: string | null): Promise<boolean> {
    if (!this.env.hasHost()) return false;
    try {
      if (access !== null) await this.env.setSecret(ACCESS_TOKEN_KEY, access);
      if (refresh !== null) await this.env.setSecret(REFRESH_TOKEN_KEY, refresh);
      return true;
    } catch (error) {
      console.warn("Protected storage refused the session, keeping it for this run only:", errorMessage(error));
      return false;
    }
  }

  private async deleteProtectedTokens(): Promise<void> {
    if (!this.env.hasHost()) return;
    for (const key of TOKEN_KEYS) {
      try {
        await this.env.deleteSecret(key);
      } catch (error) {
        console.warn("Failed to delete a token from protected storage:", errorMessage(error));
      }
    }
  }

  private async storeSessionOnly(userText: string, access: string, refresh: string): Promise<void> {
    const session = this.env.sessionStorage();
    session.setItem(USER_KEY, userText);
    session.setItem(ACCESS_TOKEN_KEY, access);
    session.setItem(REFRESH_TOKEN_KEY, refresh);
    const local = this.env.localStorage();
    for (const key of [USER_KEY, REMEMBER_ME_KEY, ...TOKEN_KEYS]) local.removeItem(key);
    await this.deleteProtectedTokens();
  }

  /** Renewed tokens (and user record, when sent) go where the session's refresh token lives. */
  private async storeRenewedSession(place: Place, accessToken: string, refreshToken: string | null, user: unknown): Promise<void> {
    const userText = user !== undefined && user !== null ? JSON.stringify(user) : null;
    if (place === "remembered" && (await this.storeTokensProtected(accessToken, refreshToken))) {
      if (userText !== null) this.env.localStorage().setItem(USER_KEY, userText);
      return;
    }
    const session = this.env.sessionStorage();
    session.setItem(ACCESS_TOKEN_KEY, accessToken);
    if (refreshToken !== null) session.setItem(REFRESH_TOKEN_KEY, refreshToken);
    if (userText !== null) session.setItem(USER_KEY, userText);
  }

  private async checkSignIn(statusUrl: string, verifier: string, remember: boolean, signal?: AbortSignal): Promise<User | null> {
    let response: Response;
    try {
      response = await this.env.fetch(statusUrl, { signal, headers: { [VERIFIER_HEADER]: verifier } });
    } catch (error) {
      if (isAbort(error)) throw error;
      throw new NetworkFailure(errorMessage(error));
    }
    // The HTTP status is not looked at: the JSON answer alone says how the sign-in went.
    const answer = (await response.json()) as {
      status?: unknown;
      user?: User;
      accessToken?: string;
      refreshToken?: string;
      error?: unknown;
    };
    if (answer?.status === "success") {
      const { user, accessToken, refreshToken } = answer;
      if (!user || !accessToken || !refreshToken) throw new Error(SIGN_IN_FAILED_MESSAGE);
      await this.saveAuthSession({ user, accessToken, refreshToken }, remember);
      return user;
    }
    if (answer?.status === "failed") {
      throw new Error(typeof answer.error === "string" && answer.error ? answer.error : SIGN_IN_FAILED_MESSAGE);
    }
    return null;
  }
}

/** The page's one client. */
export const sessionClient = new SessionClient();

export const openProductWebsite = () => sessionClient.openProductWebsite();
export const openAccountPage = () => sessionClient.openAccountPage();
export const getStoredUser = () => sessionClient.getStoredUser();
export const getAccessToken = () => sessionClient.getAccessToken();
export const clearAuthSession = () => sessionClient.clearAuthSession();
export const loginWithGoogle = (onMessage?: (text: string) => void, remember = true, signal?: AbortSignal) =>
  sessionClient.loginWithGoogle(onMessage, remember, signal);
export const refreshAccessToken = () => sessionClient.refreshAccessToken();
export const signOut = () => sessionClient.signOut();
export const signInMethods = () => sessionClient.signInMethods();
export const onSessionEnded = (listener: () => void) => sessionClient.onSessionEnded(listener);
