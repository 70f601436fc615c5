// Runs the real account service on loopback for tests, and drives its sign-in form the way a person in the
// browser would. Uses node:http rather than fetch so it works the same under happy-dom (whose fetch applies
// the page's CORS rules) and under plain Node.

import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { request, type IncomingHttpHeaders } from "node:http";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { VERIFIER_HEADER, makeSignInVerifier, signInChallenge } from "../../src/cloud/session";

// Resolved from this file's path (a `new URL(relative, import.meta.url)` would be rewritten by the bundler);
// ZEMBRA_BUILD_DIR points the tests at another build folder of the same tree.
const BUILD_DIR = process.env.ZEMBRA_BUILD_DIR ?? resolve(dirname(fileURLToPath(import.meta.url)), "../../../build");
const SERVICE_BINARY = join(BUILD_DIR, "service/zembra-service");
const START_TIME_LIMIT_MS = 15_000;

/** The origin vitest gives happy-dom pages, and the app's own page origin. */
export const TEST_PAGE_ORIGINS = ["http://localhost:3000", "zembra://app"];

export interface ServiceOptions {
  allowedOrigins?: string[];
  tokenLifetimeSeconds?: number;
  updateManifest?: string;
  /** Reuse a database (for a restart); a fresh temporary one by default. */
  database?: string;
}

export interface RunningService {
  baseUrl: string;
  database: string;
  stop(): Promise<void>;
}

function serviceArguments(database: string, options: ServiceOptions): string[] {
  const args = ["--listen", "127.0.0.1:0", "--db", database];
  for (const origin of options.allowedOrigins ?? TEST_PAGE_ORIGINS) args.push("--allow-origin", origin);
  if (options.tokenLifetimeSeconds !== undefined) args.push("--token-lifetime", String(options.tokenLifetimeSeconds));
  if (options.updateManifest) args.push("--update-manifest", options.updateManifest);
  return args;
}

function waitForListening(child: ChildProcess, log: () => string): Promise<string> {
  return new Promise((resolvePromise, reject) => {
    let output = "";
    const timer = setTimeout(() => fail(new Error(`zembra-service did not start in time:\n${log()}`)), START_TIME_LIMIT_MS);
    function fail(error: Error) {
      clearTimeout(timer);
      child.kill("SIGKILL");
      reject(error);
    }
    child.stdout!.on("data", (chunk: Buffer) => {
      output += chunk.toString();
      const match = /^listening on (http:\/\/\S+)$/m.exec(output);
      if (match) {
        clearTimeout(timer);
        resolvePromise(match[1]);
      }
    });
    child.once("exit", (code) => fail(new Error(`zembra-service exited with ${code} before listening:\n${log()}`)));
    child.once("error", (error) => fail(error));
  });
}

/** Starts build/service/zembra-service on 127.0.0.1 with a free port and a temporary database. */
export async function startService(options: ServiceOptions = {}): Promise<RunningService> {
  if (!existsSync(SERVICE_BINARY)) {
    throw new Error(
      `The account service is not built (${SERVICE_BINARY} is missing). ` +
        "Build it with: cmake -S . -B build -G Ninja && cmake --build build --target zembra-service",
    );
  }
  const folder = mkdtempSync(join(tmpdir(), "zembra-service-"));
  const database = options.database ?? join(folder, "service.db");
  const child = spawn(SERVICE_BINARY, serviceArguments(database, options), { stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr!.on("data", (chunk: Buffer) => (stderr += chunk.toString()));
  const baseUrl = await waitForListening(child, () => stderr);
  const exited = new Promise<void>((done) => child.once("exit", () => done()));
  return {
    baseUrl,
    database,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGTERM");
        await exited;
      }
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

export interface HttpAnswer {
  status: number;
  body: string;
  headers: IncomingHttpHeaders;
}

/** One plain HTTP request to the service, outside any page's CORS rules. */
export function httpRequest(url: string, method: string, body?: string, headers: Record<string, string> = {}): Promise<HttpAnswer> {
  return new Promise((resolvePromise, reject) => {
    const outgoing = request(url, { method, headers }, (response) => {
      let text = "";
      response.setEncoding("utf8");
      response.on("data", (chunk: string) => (text += chunk));
      response.on("end", () => resolvePromise({ status: response.statusCode ?? 0, body: text, headers: response.headers }));
    });
    outgoing.on("error", reject);
    outgoing.end(body);
  });
}

export interface SignInForm {
  email: string;
  password: string;
  name?: string;
  /** Create the account instead of signing in to an existing one. */
  register?: boolean;
  /** Press "Cancel" instead: the sign-in then fails. */
  cancel?: boolean;
}

/**
 * Opens a login address and submits its sign-in form, as the browser would: the form counts only with the
 * cookie and the one-time form token its page came with.
 */
export async function completeSignIn(loginUrl: string, form: SignInForm): Promise<HttpAnswer> {
  const page = await httpRequest(loginUrl, "GET");
  if (page.status !== 200) throw new Error(`Sign-in page was not shown (${page.status}): ${page.body.slice(0, 300)}`);
  const formToken = /name="formToken" value="([^"]*)"/.exec(page.body)?.[1] ?? "";
  const cookie = (page.headers["set-cookie"] ?? [])[0]?.split(";")[0] ?? "";
  const action = form.cancel ? "cancel" : form.register ? "register" : "signin";
  const fields = new URLSearchParams({ sessionId: sessionIdOf(loginUrl), formToken, email: form.email, password: form.password, action });
  if (form.name) fields.set("name", form.name);
  const answer = await httpRequest(`${new URL(loginUrl).origin}/api/auth/google/login`, "POST", fields.toString(), {
    "Content-Type": "application/x-www-form-urlencoded",
    Cookie: cookie,
  });
  if (!form.cancel && !answer.body.includes("You are signed in")) {
    throw new Error(`Sign-in form was not accepted (${answer.status}): ${answer.body.slice(0, 300)}`);
  }
  return answer;
}

/** The sign-in session id carried by a login address. */
export function sessionIdOf(loginUrl: string): string {
  const id = new URL(loginUrl).searchParams.get("sessionId");
  if (!id) throw new Error(`No sessionId in ${loginUrl}`);
  return id;
}

export interface SignedInSession {
  user: { id: string; email: string; name?: string };
  accessToken: string;
  refreshToken: string;
}

function newSignInSessionId(): string {
  const random = Array.from(crypto.getRandomValues(new Uint8Array(8)), (byte) => (byte % 36).toString(36)).join("");
  return `d_${random}${Date.now().toString(36)}`;
}

/**
 * Creates an account (or signs in to it) through the sign-in form and takes the tokens, as the app would:
 * the login address carries the challenge, the poll the verifier.
 */
export async function signUp(baseUrl: string, form: Omit<SignInForm, "cancel">): Promise<SignedInSession> {
  const sessionId = newSignInSessionId();
  const verifier = makeSignInVerifier();
  const challenge = await signInChallenge(verifier);
  await completeSignIn(`${baseUrl}/api/auth/google/login?sessionId=${sessionId}&challenge=${challenge}`, { register: true, ...form });
  const poll = await httpRequest(`${baseUrl}/api/auth/session/${sessionId}`, "GET", undefined, { [VERIFIER_HEADER]: verifier });
  const answer = JSON.parse(poll.body);
  if (answer.status !== "success") throw new Error(`Sign-in did not succeed: ${JSON.stringify(answer)}`);
  return { user: answer.user, accessToken: answer.accessToken, refreshToken: answer.refreshToken };
}
