// The page's only way to the host: named commands over the injected `window.zembraHost`, with Web Storage
// standing in for the host's files when the page runs in a plain browser. Imports nothing of the page.
//
// Error convention of the host layer: a command rejects with the host's {code, message}; `hostFailureOf` is
// the one place that turns any rejection into a HostFailure, so callers decide by its code and only log the
// text. With a host, a read that fails rejects (a stand-in document could be saved over the real one); Web
// Storage stands in only where there is no host. Writes reject.

import {
  LATER_LIST,
  OLDER_DIGEST_HEADER,
  OLDER_HEADER,
  START_FOLDER_HEADER,
  olderFieldsQuery,
  recentQuery,
  type OlderRecords,
} from "./startRequest";

export interface UserProfile {
  id: string;
  name: string;
  icon: string;
  color?: string | null;
  dataDir: string;
  createdAt: string;
}

/** The bootstrap config. The host keeps the first six keys; `font` and `borders` survive only in Web Storage. */
export interface AppConfig {
  data_dir?: string | null;
  is_initialized: boolean;
  profiles?: UserProfile[] | null;
  lastActiveProfileId?: string | null;
  theme?: string | null;
  language?: string | null;
  font?: string | null;
  borders?: boolean | null;
}

export interface UpdateDownloadProgress {
  progress: number;
  downloadedBytes: number;
  totalBytes: number;
  status: "downloading" | "completed";
}

type NoArgs = Record<string, never>;

/** Every host command with its argument object and its result. */
export interface HostCommandMap {
  get_app_config: { args: NoArgs; result: AppConfig };
  save_app_config: { args: { config: AppConfig }; result: true };
  init_storage: { args: { dataDir: string; initialBalance: number; initialDataJson?: string }; result: true };
  load_zembra_data: { args: { dataDir: string | null }; result: string };
  save_zembra_data: { args: { data: string; dataDir: string | null }; result: true };
  apply_document_changes: { args: { dataDir: string | null; changes: readonly object[] }; result: true };
  keep_document_copy: { args: { dataDir: string | null }; result: KeptDocument };
  select_folder: { args: NoArgs; result: string | null };
  install_update_bytes: { args: { bytes: number[]; fileName?: string; signature?: string; size?: number }; result: true };
  download_and_install_update: { args: { url: string; fileName?: string; signature?: string; size?: number }; result: true };
  window_minimize: { args: NoArgs; result: null };
  window_close: { args: NoArgs; result: null };
  window_start_dragging: { args: NoArgs; result: null };
  window_is_maximized: { args: NoArgs; result: boolean };
  window_toggle_maximize: { args: NoArgs; result: boolean };
  set_secret: { args: { name: string; value: string }; result: true };
  get_secret: { args: { name: string }; result: string | null };
  delete_secret: { args: { name: string }; result: true };
  open_url: { args: { url: string }; result: null };
  export_document_file: { args: { dataDir: string | null; fileName: string; title: string }; result: { saved: boolean } };
  open_backup_file: { args: { title: string }; result: { size: number } | null };
  read_backup_piece: { args: { offset: number }; result: { text: string; next: number | null } };
  keep_document_as: { args: { dataDir: string | null; fileName: string }; result: true };
  save_text_file: { args: { title: string; suggestedName: string; text: string }; result: { saved: boolean } };
  open_statement_file: { args: { title: string }; result: { name: string; size: number; base64: string } | null };
}

export type HostCommand = keyof HostCommandMap;
type CommandArgs<C extends HostCommand> = HostCommandMap[C]["args"];
type CommandResult<C extends HostCommand> = HostCommandMap[C]["result"];
/** The arguments object may be left out only when the command needs none. */
type CommandArgsParameter<C extends HostCommand> = NoArgs extends CommandArgs<C> ? [args?: CommandArgs<C>] : [args: CommandArgs<C>];

/** Events the host sends to the page, by name, with their payloads. */
export interface HostEventMap {
  "update-download-progress": UpdateDownloadProgress;
}

export interface HostEvent<P = unknown> {
  event: string;
  id: number;
  payload: P;
}

export interface HostConfig {
  serviceUrl: string;
  websiteUrl: string;
  version: string;
}

/** The object the host injects into its web view before the page starts. */
export interface ZembraHost {
  /** Rejects with the host's error text (a plain string). */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Rejects with the host's failure {code, message}. */
  call(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: HostEvent) => void): Promise<number>;
  unlisten(event: string, id: number): Promise<void>;
  readonly config: HostConfig;
}

declare global {
  interface Window {
    zembraHost?: ZembraHost;
  }
}

const NO_HOST_ERROR = "Zembra host is not available";
const CONFIG_STORAGE_KEY = "zembra_bootstrap_config";
const DOCUMENT_STORAGE_PREFIX = "zembra_data_";
const DEFAULT_DATA_DIR = "default";

export function hasHost(): boolean {
  return typeof window !== "undefined" && !!window.zembraHost;
}

export function injectedHostConfig(): HostConfig | null {
  return typeof window === "undefined" ? null : (window.zembraHost?.config ?? null);
}

/** The host's failure codes (snake_case, as it sends them), and "no_host" for a page without one. */
export type HostFailureCode =
  "no_host" | "failed" | "unknown_command" | "invalid_argument" | "refused" | "unavailable" | "disk" | "damaged" | "internal";

const FAILURE_CODES: ReadonlySet<string> = new Set<HostFailureCode>([
  "no_host",
  "failed",
  "unknown_command",
  "invalid_argument",
  "refused",
  "unavailable",
  "disk",
  "damaged",
  "internal",
]);

export interface HostFailure {
  code: HostFailureCode;
  /** The host's own text, for the log. */
  message: string;
}

function failureCodeOf(value: unknown): HostFailureCode {
  return typeof value === "string" && FAILURE_CODES.has(value) ? (value as HostFailureCode) : "failed";
}

/** Any rejection of a host call as a code and its text. */
export function hostFailureOf(error: unknown): HostFailure {
  if (typeof error === "object" && error !== null && "code" in error && "message" in error) {
    return { code: failureCodeOf(error.code), message: String(error.message) };
  }
  const message = typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
  return { code: "failed", message };
}

function noHost(): HostFailure {
  return { code: "no_host", message: NO_HOST_ERROR };
}

/** Sends a command to the host; resolves with its result, rejects with a HostFailure. */
export function callHost<C extends HostCommand>(command: C, ...[args]: CommandArgsParameter<C>): Promise<CommandResult<C>> {
  const host = typeof window === "undefined" ? undefined : window.zembraHost;
  if (!host) return Promise.reject(noHost());
  return host.call(command, args ?? {}).catch((error: unknown) => {
    throw hostFailureOf(error);
  }) as Promise<CommandResult<C>>;
}

function defaultConfig(): AppConfig {
  return { data_dir: null, is_initialized: false };
}

/**
 * The machine's bootstrap config: the host's, or Web Storage's where there is no host. With a host a failed
 * read rejects: a stand-in read from Web Storage could be written back over the host's config.
 */
export async function readBootstrapConfig(): Promise<AppConfig> {
  if (hasHost()) return callHost("get_app_config");
  const stored = localStorage.getItem(CONFIG_STORAGE_KEY);
  if (stored) {
    try {
      const parsed: unknown = JSON.parse(stored);
      if (typeof parsed === "object" && parsed !== null && !Array.isArray(parsed)) return parsed as AppConfig;
      console.error("Stored config is not an object:", stored);
    } catch (error) {
      console.error("Failed to parse stored config:", error);
    }
  }
  return defaultConfig();
}

export async function writeBootstrapConfig(config: AppConfig): Promise<true> {
  if (hasHost()) {
    try {
      return await callHost("save_app_config", { config });
    } catch (error) {
      console.error("Failed to save config through host:", error);
      throw error;
    }
  }
  localStorage.setItem(CONFIG_STORAGE_KEY, JSON.stringify(config));
  return true;
}

function documentStorageKey(dataDir: string | null | undefined, config: AppConfig): string {
  return DOCUMENT_STORAGE_PREFIX + (dataDir || config.data_dir || DEFAULT_DATA_DIR);
}

/** Creates a data folder holding the given starting document text; `initialBalance` goes to the host as given. */
export async function createDataFolder(dataDir: string, initialBalance: number, initialDataJson: string): Promise<true> {
  if (hasHost()) {
    try {
      return await callHost("init_storage", { dataDir, initialBalance, initialDataJson });
    } catch (error) {
      console.error("Failed to initialise data folder through host:", error);
      throw error;
    }
  }
  const config: AppConfig = { data_dir: dataDir, is_initialized: true };
  localStorage.setItem(CONFIG_STORAGE_KEY, JSON.stringify(config));
  localStorage.setItem(DOCUMENT_STORAGE_PREFIX + dataDir, initialDataJson);
  return true;
}

/** The host serves a folder's document as raw bytes here and takes a whole one as a PUT body, so no huge escaped string crosses the bridge. */
function documentAddress(dataDir: string | null | undefined): string {
  return `zembra://app/documents?dataDir=${encodeURIComponent(dataDir || "")}`;
}

/** Text that arrives as byte pieces, decoded piece by piece (a character may be cut between two pieces). */
class PieceText {
  private readonly decoder = new TextDecoder();
  private readonly pieces: string[] = [];

  add(bytes: Uint8Array): void {
    this.pieces.push(this.decoder.decode(bytes, { stream: true }));
  }

  finish(): string {
    this.pieces.push(this.decoder.decode());
    return this.pieces.join("");
  }
}

/**
 * A body's text, decoded piece by piece as the pieces arrive: WebKit gathers a large body for `text()` several
 * times slower than it hands the pieces to a reader (a 90 MB document: 1.7 s against 0.6 s), and each piece is
 * decoded while the next one is on its way.
 */
export async function bodyText(response: Response): Promise<string> {
  if (!response.body) return response.text();
  const reader = response.body.getReader();
  const text = new PieceText();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return text.finish();
    text.add(value);
  }
}

function headerNumber(response: Response, name: string): number | null {
  const value = response.headers.get(name);
  const number = value === null || value.trim() === "" ? NaN : Number(value);
  return Number.isSafeInteger(number) && number >= 0 ? number : null;
}

/**
 * The host's answer for the document at its address, `part` added to the query; its body is left to read. The
 * document a start shows marks when it was asked for and answered.
 */
async function fetchDocument(dataDir: string | null | undefined, part = "", marked = true): Promise<Response> {
  if (marked) performance.mark("zembra:document-requested");
  const response = await fetch(documentAddress(dataDir) + (part ? `&${part}` : ""));
  if (marked) performance.mark("zembra:document-answered");
  return documentAnswer(response);
}

/** A failed answer at the document address: the host's {code, message} body, or its status when it sent none. */
async function failureOfAnswer(response: Response): Promise<HostFailure> {
  const text = await bodyText(response);
  try {
    return hostFailureOf(JSON.parse(text));
  } catch {
    return { code: "failed", message: text || `The host answered ${response.status} for the document` };
  }
}

/** Thrown when the document address itself cannot be used, so the command is asked instead. */
class AddressUnusable extends Error {}

async function documentAnswer(response: Response): Promise<Response> {
  if (!response.ok) throw await failureOfAnswer(response);
  // A host without the document address answers with its page instead.
  if (!response.headers.get("content-type")?.startsWith("application/json")) {
    throw new AddressUnusable("The host does not serve documents by address");
  }
  return response;
}

async function fetchDocumentText(dataDir: string | null | undefined): Promise<string> {
  return bodyText(await fetchDocument(dataDir));
}

/**
 * A document the host sent without one list, and that list's place among its members (null: it came whole).
 * Asked with older records, `older` says how many it left out of their list (null: none could be), and
 * `fields` brings their fields' text.
 */
export interface DocumentWithout {
  text: string;
  place: number | null;
  older: OlderAnswer | null;
}

/**
 * How many records an answer left out and the identity of their texts (null if not given); `fields` reads their
 * fields' text, `skip` lets it go unread.
 */
export interface OlderAnswer {
  count: number;
  digest: string | null;
  fields(): Promise<string>;
  skip(): void;
}

function folderOf(response: Response): string | null {
  try {
    return decodeURIComponent(response.headers.get(START_FOLDER_HEADER) ?? "");
  } catch {
    return null;
  }
}

type StartRequest = NonNullable<Window["zembraStartDocument"]>;

function takeStartRequest(): StartRequest | null {
  const early = typeof window !== "undefined" ? window.zembraStartDocument : undefined;
  if (!early) return null;
  window.zembraStartDocument = undefined;
  return early;
}

function letGo(answer: Promise<Response | null>): void {
  void answer.then((response) => response?.body?.cancel());
}

/**
 * The start's early answers when they hold `dataDir`'s document without the later list and with the records
 * from the month `from` on, else null. They are taken once: a start for another folder (another account signed
 * in since) or month lets them go and asks again.
 */
async function takeStartAnswer(
  dataDir: string | null | undefined,
  from: string | null,
): Promise<{ document: Response; older: Promise<Response | null> } | null> {
  const early = takeStartRequest();
  if (!early) return null;
  const response = await early.document;
  if (response?.ok && dataDir && folderOf(response) === dataDir && early.from === from) return { document: response, older: early.older };
  void response?.body?.cancel();
  letGo(early.older);
  return null;
}

/** Lets the start's early answers go unread: a start without a signed-in account shows no folder's document. */
export function dropStartAnswer(): void {
  const early = takeStartRequest();
  if (!early) return;
  letGo(early.document);
  letGo(early.older);
}

/**
 * The folder's document from the host's address without the list `list`, which `fetchDocumentList` brings, and
 * with `older`'s list from its month on. Rejects when there is no host or its address fails; callers fall back
 * to a whole load.
 */
export async function fetchDocumentWithout(
  dataDir: string | null | undefined,
  list: string,
  older?: OlderRecords,
): Promise<DocumentWithout> {
  if (!hasHost()) throw new AddressUnusable(NO_HOST_ERROR);
  const early = list === LATER_LIST ? await takeStartAnswer(dataDir, older?.part.from ?? null) : null;
  // The older records' fields are asked for at once, beside the document, and read only if it left some out.
  const olderAnswer = early
    ? early.older
    : older
      ? fetch(documentAddress(dataDir) + `&${olderFieldsQuery(older)}`).catch(() => null)
      : null;
  let response: Response;
  try {
    response = early
      ? await documentAnswer(early.document)
      : await fetchDocument(dataDir, `without=${encodeURIComponent(list)}` + (older ? `&${recentQuery(older.part)}` : ""));
  } catch (error) {
    if (olderAnswer) letGo(olderAnswer);
    throw error;
  }
  const text = await bodyText(response);
  performance.mark("zembra:document-fetched");
  const place = headerNumber(response, "X-Zembra-Place");
  const count = older ? headerNumber(response, OLDER_HEADER) : null;
  if (!count || !olderAnswer) {
    if (olderAnswer) letGo(olderAnswer);
    return { text, place, older: null };
  }
  const fields = () =>
    olderAnswer.then(async (answer) => {
      if (!answer) throw new Error("The host did not answer for the older records");
      if (early && folderOf(answer) !== dataDir) throw new Error("The host answered the older records of another folder");
      return bodyText(await documentAnswer(answer));
    });
  return { text, place, older: { count, digest: response.headers.get(OLDER_DIGEST_HEADER), fields, skip: () => letGo(olderAnswer) } };
}

/** One list of the folder's document alone, as the document `{"<list>": [...]}` (`{}` when it has none). */
export async function fetchDocumentList(dataDir: string | null | undefined, list: string): Promise<string> {
  if (!hasHost()) throw new AddressUnusable(NO_HOST_ERROR);
  return bodyText(await fetchDocument(dataDir, `only=${encodeURIComponent(list)}`, false));
}

/** True for a rejection that carries the host's own answer (not a failure to reach the document address). */
export function isHostAnswer(error: unknown): boolean {
  return !(error instanceof Error);
}

/** The document text from the host: its document address, else (when the address cannot be used) the command. */
async function hostDocumentText(dataDir: string | null | undefined): Promise<string> {
  try {
    return await fetchDocumentText(dataDir);
  } catch (error) {
    if (isHostAnswer(error)) throw error;
    console.warn("Failed to fetch the document from the host, asking by command:", error);
    return callHost("load_zembra_data", { dataDir: dataDir || null });
  }
}

/**
 * Reads the data document of a folder (an empty name counts as none) and parses it with `parse`. With a host,
 * its failure rejects as a HostFailure and never falls back. Without one, the Web Storage copy is read; with
 * none stored, `missing` answers. A Web Storage copy that does not parse fails the call.
 */
export async function loadDocumentFile<T>(dataDir: string | null | undefined, parse: (text: string) => T, missing: () => T): Promise<T> {
  if (hasHost()) {
    const text = await hostDocumentText(dataDir);
    performance.mark("zembra:document-fetched");
    const parsed = parse(text);
    performance.mark("zembra:document-parsed");
    return parsed;
  }
  const config = await readBootstrapConfig();
  const stored = localStorage.getItem(documentStorageKey(dataDir, config));
  return stored ? parse(stored) : missing();
}

/** A document the page will not use, kept beside itself before the user chooses what becomes of it. */
export interface KeptDocument {
  file: string;
  /** Null when the file cannot be read. */
  copy: string | null;
  /** Why the host cannot use it ("not_json", "too_deep", ...), or "none" when it finds no fault. */
  reason: string;
}

/** Has the host keep a copy of the folder's document as it is; rejects without a host or document. */
export function keepDocumentCopy(dataDir: string | null | undefined): Promise<KeptDocument> {
  return callHost("keep_document_copy", { dataDir: dataDir || null });
}

/** How a whole document's text goes to the host: the body of a PUT to its document address. */
export interface DocumentUpload {
  address: string;
  method: "PUT";
}

/** Where to send a whole document of this folder; null without a host (Web Storage stands in then). */
export function documentUpload(dataDir: string | null | undefined): DocumentUpload | null {
  return hasHost() ? { address: documentAddress(dataDir), method: "PUT" } : null;
}

/**
 * The outcome of a whole save from the host's answer to its upload: true, or a rejection with the host's
 * reason, as `save_zembra_data` answers. A host that answers with anything but `true` did not write it.
 */
export function settleDocumentUpload(answer: { status: number; body: string }): true {
  if (answer.status === 200 && answer.body === "true") return true;
  let failure: HostFailure = { code: "failed", message: answer.body || `The host answered ${answer.status} to the document` };
  if (answer.status === 200) failure = { code: "failed", message: "The host does not take documents by address" };
  else {
    try {
      failure = hostFailureOf(JSON.parse(answer.body));
    } catch {
      // a body that is not the host's failure shape: its text stands
    }
  }
  console.error("Failed to save data through host:", failure);
  throw failure;
}

/** Writes the whole document text to the Web Storage copy that stands in for the host's files. */
export async function saveDocumentLocally(data: string, dataDir?: string | null): Promise<true> {
  const config = await readBootstrapConfig();
  localStorage.setItem(documentStorageKey(dataDir, config), data);
  return true;
}

/**
 * Applies one batch of document changes to a folder; resolves once the batch is durable. Without a
 * host, `applyToStored` turns the Web Storage copy (null when there is none) into the changed text, or throws.
 */
export async function applyDocumentChangesFile(
  changes: readonly object[],
  dataDir: string | null | undefined,
  applyToStored: (stored: string | null) => string,
): Promise<true> {
  if (hasHost()) return callHost("apply_document_changes", { dataDir: dataDir || null, changes });
  const key = documentStorageKey(dataDir, await readBootstrapConfig());
  localStorage.setItem(key, applyToStored(localStorage.getItem(key)));
  return true;
}

async function windowCommand(command: "window_minimize" | "window_close" | "window_start_dragging"): Promise<void> {
  try {
    await callHost(command);
  } catch (error) {
    console.error(`Window command ${command} failed:`, error);
  }
}

export function minimizeWindow(): Promise<void> {
  return windowCommand("window_minimize");
}

export function closeWindow(): Promise<void> {
  return windowCommand("window_close");
}

export function startWindowDrag(): Promise<void> {
  return windowCommand("window_start_dragging");
}

/**
 * Subscribes to a host event. Resolves to a stop function (safe to call more than once, never throws);
 * rejects when there is no host.
 */
export async function listenHostEvent<E extends keyof HostEventMap>(
  event: E,
  handler: (event: HostEvent<HostEventMap[E]>) => void,
): Promise<() => Promise<void>> {
  const host = typeof window === "undefined" ? undefined : window.zembraHost;
  if (!host) throw noHost();
  const listenerId = await host.listen(event, handler as (event: HostEvent) => void);
  let stopped = false;
  return async () => {
    if (stopped) return;
    stopped = true;
    try {
      await host.unlisten(event, listenerId);
    } catch (error) {
      console.error(`Failed to stop listening for ${event}:`, error);
    }
  };
}

export function getSecret(name: string): Promise<string | null> {
  return callHost("get_secret", { name });
}

export function setSecret(name: string, value: string): Promise<true> {
  return callHost("set_secret", { name, value });
}

export function deleteSecret(name: string): Promise<true> {
  return callHost("delete_secret", { name });
}

/** Opens an http, https, mailto or tel address with the system's handler. */
export function openUrl(url: string): Promise<null> {
  return callHost("open_url", { url });
}

/** Has the host ask where to save a copy of the folder's document and write it there; false when the user cancels. */
export async function exportDocumentFile(dataDir: string | null | undefined, fileName: string, title: string): Promise<boolean> {
  return (await callHost("export_document_file", { dataDir: dataDir || null, fileName, title })).saved;
}

/** A backup file chosen in the host's open dialog: its size in bytes and its text, read in bounded pieces. */
export interface ChosenBackupText {
  size: number;
  pieces: AsyncIterable<string>;
}

/** The backup file the user chooses in the host's open dialog; null when the user cancels. */
export async function openBackupFile(title: string): Promise<ChosenBackupText | null> {
  const chosen = await callHost("open_backup_file", { title });
  if (!chosen) return null;
  async function* pieces() {
    for (let offset: number | null = 0; offset !== null;) {
      const piece: { text: string; next: number | null } = await callHost("read_backup_piece", { offset });
      yield piece.text;
      offset = piece.next;
    }
  }
  return { size: chosen.size, pieces: pieces() };
}

/** Keeps the folder's document as it is now beside it under `fileName` (in Web Storage without a host). */
export async function keepDocumentAs(dataDir: string | null | undefined, fileName: string): Promise<true> {
  if (hasHost()) return callHost("keep_document_as", { dataDir: dataDir || null, fileName });
  const key = documentStorageKey(dataDir, await readBootstrapConfig());
  const stored = localStorage.getItem(key);
  if (stored !== null) localStorage.setItem(`${key}.${fileName}`, stored);
  return true;
}

/** Writes `text` where the user chooses in the host's save dialog; false when the user cancels. */
export async function saveTextFile(title: string, suggestedName: string, text: string): Promise<boolean> {
  return (await callHost("save_text_file", { title, suggestedName, text })).saved;
}

/** A file the user chose: its name and its bytes as they are on disk. */
export interface ChosenFile {
  name: string;
  bytes: Uint8Array;
}

/** The statement file the user chooses in the host's open dialog; null when the user cancels. */
export async function openStatementFile(title: string): Promise<ChosenFile | null> {
  const answer = await callHost("open_statement_file", { title });
  if (!answer) return null;
  const binary = atob(answer.base64);
  const bytes = new Uint8Array(binary.length);
  for (let index = 0; index < binary.length; index++) bytes[index] = binary.charCodeAt(index);
  return { name: answer.name, bytes };
}
