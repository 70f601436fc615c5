// What the store reaches outside itself: the host's files, the cloud client and the page around it.
// Tests replace any part; the defaults are the real ones.

import { cloudClient, type CloudClient } from "../cloud/cloud";
import { serviceBaseUrl } from "../cloud/config";
import * as documentFiles from "../cloud/documentFiles";
import type { OpenedDocument } from "../cloud/documentFiles";
import * as bridge from "../host/bridge";
import type { AppConfig, KeptDocument } from "../host/bridge";
import type { LoadedDocument } from "../model/document";
import { makeId } from "../model/document";
import type { DocumentChange } from "../model/recordText";
import { translate } from "../ui/i18n";
import type { Language, TextKey, TextParams } from "./types";

export type { SyncRuns } from "../cloud/cloud";
export type StoreCloud = CloudClient;

/** The host's config and document files, as the store reads and writes them. */
export interface StoreHost {
  readBootstrapConfig(): Promise<AppConfig>;
  writeBootstrapConfig(config: AppConfig): Promise<unknown>;
  createDataFolder(dataDir: string, initialBalance: number, currency?: string): Promise<unknown>;
  loadDocument(dataDir?: string | null): Promise<LoadedDocument>;
  /**
   * The document for showing at once, its journal and its transactions before the month `recentFrom` ("YYYY-MM")
   * possibly still on the way; absent: loadDocument, whole.
   */
  openDocument?(dataDir: string, recentFrom?: string): Promise<OpenedDocument>;
  /** Lets go of the document a start asks for before knowing its account, when no account is signed in. */
  dropStartDocument?(): void;
  /** Writes the whole document: imports, resets and repairs. */
  saveDocument(document: LoadedDocument, dataDir?: string | null): Promise<unknown>;
  /** Applies one commit's changed records; rejects with a refusal (see isRefusedChange) or a write failure. */
  applyDocumentChanges(changes: readonly DocumentChange[], dataDir?: string | null): Promise<unknown>;
  /**
   * Keeps a copy of a folder's document the page will not use. Present only with a host: without one, a read
   * falls back to Web Storage and a missing document is created.
   */
  keepDocumentCopy?(dataDir: string): Promise<KeptDocument>;
}

/** What the store needs of the host for backups; without it a download and a page file input stand in. */
export interface BackupFiles {
  /** Whether the host's own dialogs choose the files. */
  hasDialogs(): boolean;
  /** `title` names the dialog in the page's language. */
  exportDocument(dataDir: string, fileName: string, title: string): Promise<boolean>;
  openBackupFile(title: string): Promise<bridge.ChosenBackupText | null>;
  keepDocumentAs(dataDir: string, fileName: string): Promise<unknown>;
  /** Exported lists (CSV) written where the user chooses; false when cancelled. */
  saveTextFile(title: string, suggestedName: string, text: string): Promise<boolean>;
  /** A bank statement the user chooses, as its bytes; null when cancelled. */
  openStatementFile(title: string): Promise<bridge.ChosenFile | null>;
}

const hostBackupFiles: BackupFiles = {
  hasDialogs: bridge.hasHost,
  exportDocument: bridge.exportDocumentFile,
  openBackupFile: bridge.openBackupFile,
  keepDocumentAs: bridge.keepDocumentAs,
  saveTextFile: bridge.saveTextFile,
  openStatementFile: bridge.openStatementFile,
};

/** The page around the store; tests replace the clock, the ids and the network. */
export interface StoreEnvironment {
  storage: Storage;
  /** Where focus events arrive. */
  focusTarget: EventTarget | null;
  /** Where visibility changes arrive, and what tells whether the page is visible. */
  visibilitySource: (EventTarget & { visibilityState: DocumentVisibilityState }) | null;
  now(): Date;
  makeId(prefix: string, nowMs: number): string;
  fetch: typeof fetch;
  updateCheckUrl(): string;
  translate(language: Language, key: TextKey, params?: TextParams): string;
}

export interface StoreDependencies {
  host: StoreHost;
  backupFiles: BackupFiles;
  cloud: StoreCloud;
  env: StoreEnvironment;
}

export interface StoreOverrides {
  host?: Partial<StoreHost>;
  backupFiles?: Partial<BackupFiles>;
  cloud?: Partial<StoreCloud>;
  environment?: Partial<StoreEnvironment>;
}

function defaultEnvironment(): StoreEnvironment {
  const hasWindow = typeof window !== "undefined";
  return {
    // Outside a page (Node tools) there is no Web Storage; callers pass their own there.
    storage: globalThis.localStorage,
    focusTarget: hasWindow ? window : null,
    visibilitySource: typeof document !== "undefined" ? document : null,
    now: () => new Date(),
    makeId,
    fetch: (input, init) => fetch(input, init),
    updateCheckUrl: () => `${serviceBaseUrl()}/api/updates/check?platform=desktop&version=${__APP_VERSION__}`,
    translate,
  };
}

function defaultHost(): StoreHost {
  return {
    readBootstrapConfig: bridge.readBootstrapConfig,
    writeBootstrapConfig: bridge.writeBootstrapConfig,
    createDataFolder: documentFiles.createDataFolder,
    loadDocument: documentFiles.loadDocument,
    openDocument: documentFiles.openDocument,
    dropStartDocument: bridge.dropStartAnswer,
    saveDocument: documentFiles.saveDocument,
    applyDocumentChanges: documentFiles.applyDocumentChanges,
    keepDocumentCopy: bridge.hasHost() ? bridge.keepDocumentCopy : undefined,
  };
}

export function resolveDependencies(overrides: StoreOverrides): StoreDependencies {
  const host: StoreHost = { ...defaultHost(), ...overrides.host };
  // A host given its own whole load opens documents with it too, unless it also opens them itself.
  if (overrides.host?.loadDocument && !overrides.host.openDocument) delete host.openDocument;
  return {
    host,
    backupFiles: { ...hostBackupFiles, ...overrides.backupFiles },
    cloud: { ...cloudClient(), ...overrides.cloud },
    env: { ...defaultEnvironment(), ...overrides.environment },
  };
}

export const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
