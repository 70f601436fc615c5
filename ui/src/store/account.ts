// The signed-in account: start-up, sign-in and sign-out, opening the account's folder, its currency,
// and the PIN lock.

import type { OpenedDocument } from "../cloud/documentFiles";
import { OWN_ACCOUNTS_ONLY } from "../cloud/session";
import { hostFailureOf, type AppConfig } from "../host/bridge";
import { isCreatedDocument, makeFreshDocument, makeStartingDocument, type ZembraDocument } from "../model/document";
import * as operations from "../model/operations";
import type { CurrencyCode } from "../model/rules/currency";
import { monthKey } from "../model/rules/dates";
import { hasPin, pinOf } from "../model/rules/pin";
import type { MemberPatch, StoreCore } from "./core";
import type { StoreDependencies, SyncRuns } from "./environment";
import type { LaterLists } from "./laterList";
import type { Loading } from "./loading";
import { dataDirForAccount, readCurrencyConfiguredMark, writeCurrencyConfiguredMark } from "./profiles";
import type { Sync } from "./sync";
import type { Toasts } from "./toasts";
import type { AccountOperations, AccountState, DocumentTrouble, DocumentTroubleReason, TextKey, TextParams } from "./types";

export interface AccountParts {
  loading: Loading;
  toasts: Toasts;
  sync: Sync;
  syncRuns: SyncRuns;
  later: LaterLists;
  applyStartConfig(config: AppConfig): void;
}

export interface Account extends AccountOperations {
  /** The start-up sequence: appearance, the stored account's document and its first sync, behind the loading screen. */
  bootstrap(): Promise<void>;
  /** The account's Web Storage copy of the currency-configured mark. */
  readonly currencyMark: boolean;
  /** The service ended this device's session (signed out everywhere, account deleted): back to the sign-in view. */
  sessionEnded(): Promise<void>;
}

/** A folder's document to show, and what reads the lists it came without. */
type OpenedFolder = Omit<OpenedDocument, "document"> & { document: ZembraDocument };

/** An account's document that is neither shown nor written over; the user chooses what becomes of it. */
class UnusableDocument extends Error {
  constructor(readonly trouble: DocumentTrouble) {
    super(`The document of ${trouble.dataDir} cannot be used (${trouble.reason})`);
  }
}

const HOST_REASONS: ReadonlySet<string> = new Set<DocumentTroubleReason>([
  "unreadable",
  "not_utf8",
  "not_json",
  "not_object",
  "too_deep",
  "number_out_of_range",
  "string_too_long",
]);

export function initialAccount({ cloud }: StoreDependencies, startedAt: Date): AccountState {
  const user = cloud.getStoredUser();
  return {
    currentUser: user,
    dataDir: user ? dataDirForAccount(user.id) : null,
    data: makeFreshDocument(startedAt),
    isLocked: false,
    isSigningIn: false,
    documentTrouble: null,
    accountCurrency: null,
  };
}

export function createAccount(core: StoreCore, deps: StoreDependencies, parts: AccountParts, startedAt: Date): Account {
  const { host, cloud, env } = deps;
  const { loading, toasts, sync, syncRuns } = parts;
  const user = core.state.currentUser;
  let currencyMark = user ? readCurrencyConfiguredMark(env.storage, user.id) : false;
  const placeholder = () => makeFreshDocument(startedAt);
  let runningSignIn: AbortController | null = null;
  const text = (key: TextKey, params?: TextParams) => env.translate(core.state.language, key, params);

  /**
   * The trouble of a document the host would not serve (`error`) or that is not ours (null), with a copy of it
   * kept beside it first, so whatever the user chooses next cannot lose it.
   */
  const troubleOf = async (dataDir: string, error: unknown): Promise<UnusableDocument> => {
    if (error !== null) console.error("The account's document cannot be opened:", hostFailureOf(error));
    let reason: DocumentTroubleReason = error === null ? "no_settings" : "failed";
    try {
      const kept = await host.keepDocumentCopy!(dataDir);
      if (error !== null && HOST_REASONS.has(kept.reason)) reason = kept.reason as DocumentTroubleReason;
      return new UnusableDocument({ dataDir, reason, file: kept.file, copy: kept.copy });
    } catch (keepError) {
      console.error("No copy of the account's document was kept:", hostFailureOf(keepError));
      return new UnusableDocument({ dataDir, reason, file: null, copy: null });
    }
  };

  /**
   * A created folder's document, possibly without its journal. Without a host, a document without settings is
   * created first; with one, a failed read or a document that is not ours rejects with UnusableDocument.
   */
  const openOrCreate = async (dataDir: string): Promise<OpenedFolder> => {
    // The first screen's month: the transactions before it can come later.
    const recentFrom = monthKey(core.state.selectedYear, core.state.selectedMonth);
    let opened: OpenedDocument;
    try {
      opened = host.openDocument
        ? await host.openDocument(dataDir, recentFrom)
        : { document: await host.loadDocument(dataDir), journal: null, olderTransactions: null };
    } catch (error) {
      throw host.keepDocumentCopy ? await troubleOf(dataDir, error) : error;
    }
    if (isCreatedDocument(opened.document)) return { ...opened, document: opened.document };
    // The host makes every document it creates with settings: one without is not ours to write over.
    if (host.keepDocumentCopy) throw await troubleOf(dataDir, null);
    await host.createDataFolder(dataDir, 0, "RUB");
    const created = await host.loadDocument(dataDir);
    if (!isCreatedDocument(created)) throw new Error(`The data folder ${dataDir} holds no document settings`);
    return { document: created, journal: null, olderTransactions: null };
  };

  /**
   * Shows an opened folder's document (its journal joins when it arrives), then syncs behind the usable
   * shell: nothing waits for the network. A PIN the sync brings locks the page as soon as the merge arrives.
   */
  const showOpened = (dataDir: string, { document: shown, journal, olderTransactions }: OpenedFolder, patch: MemberPatch = {}) => {
    void core.commit(shown, "load", { ...patch, isLocked: core.state.isLocked || hasPin(shown) });
    if (journal) parts.later.journal.expect(shown, journal, undefined);
    if (olderTransactions) parts.later.transactions.expect(shown, olderTransactions.read, { movement: olderTransactions.movement });
    syncRuns
      .requestFullSync(dataDir)
      .then((result) => {
        if (result.data) sync.lockOnPin(dataDir, result.data);
      })
      .catch((error) => console.warn("Initial cloud sync warning:", error));
  };

  /** Shows a document in trouble in place of the account: no folder is open, so nothing saves or syncs. */
  const showTrouble = (trouble: DocumentTrouble) =>
    core.commit(placeholder(), "load", { dataDir: null, documentTrouble: trouble, isLocked: false });

  /** Opens the account's folder and shows its document, or its trouble; another folder opened since wins. */
  const openAccountFolder = async (dataDir: string): Promise<ZembraDocument | null> => {
    try {
      const opened = await openOrCreate(dataDir);
      if (core.state.currentUser === null || dataDirForAccount(core.state.currentUser.id) !== dataDir) return null;
      showOpened(dataDir, opened, { dataDir, documentTrouble: null });
      return opened.document;
    } catch (error) {
      if (!(error instanceof UnusableDocument)) throw error;
      if (core.state.currentUser !== null && dataDirForAccount(core.state.currentUser.id) === dataDir) {
        await showTrouble(error.trouble);
      }
      return null;
    }
  };

  const setCurrentUser = async (next: AccountState["currentUser"]) => {
    if (!next) {
      currencyMark = false;
      await core.commit(placeholder(), "load", {
        currentUser: null,
        dataDir: null,
        isLocked: false,
        documentTrouble: null,
        accountCurrency: null,
      });
      return;
    }
    const dataDir = dataDirForAccount(next.id);
    currencyMark = readCurrencyConfiguredMark(env.storage, next.id);
    core.set({ currentUser: next, dataDir, documentTrouble: null, accountCurrency: null });
    try {
      const shown = await openAccountFolder(dataDir);
      // Signed in from a shown screen: the later lists are read at once.
      if (shown) parts.later.load(shown);
    } catch (error) {
      console.error("Failed to load user data on login:", error);
    }
  };

  const setAccountCurrency = async (code: CurrencyCode): Promise<boolean> => {
    const { dataDir, currentUser } = core.state;
    if (!dataDir) return false;
    if (currentUser) {
      writeCurrencyConfiguredMark(env.storage, currentUser.id);
      currencyMark = true;
    }
    await core.commit(operations.setAccountCurrency(core.state.data, code), "local");
    return true;
  };

  return {
    get currencyMark() {
      return currencyMark;
    },
    sessionEnded: async () => {
      if (!core.state.currentUser) return;
      await setCurrentUser(null);
      toasts.show(text("signin.sessionEnded"), "error");
    },
    bootstrap: async () => {
      try {
        const stored = core.state.currentUser;
        const dataDir = stored ? dataDirForAccount(stored.id) : null;
        // The document is read while the config is: neither waits for the other.
        const opening = dataDir ? openOrCreate(dataDir) : null;
        if (!opening) host.dropStartDocument?.();
        opening?.catch(() => undefined);
        parts.applyStartConfig(
          await host.readBootstrapConfig().catch((error: unknown) => {
            // The start goes on with the defaults for how the page looks; nothing writes them back.
            console.error("Failed to read the bootstrap config:", error);
            return { data_dir: null, is_initialized: false };
          }),
        );
        const opened = await opening?.catch((error: unknown) => {
          if (error instanceof UnusableDocument) return error;
          throw error;
        });
        if (opened instanceof UnusableDocument) await showTrouble(opened.trouble);
        else if (dataDir && opened) showOpened(dataDir, opened, { dataDir });
        else await core.commit(placeholder(), "load", { dataDir: null, isLocked: false });
        performance.mark("zembra:document-shown"); // usable: the cover lets clicks through as it fades
        try {
          await loading.finishStartUp();
        } finally {
          // Read once the start has settled, so it never holds up the first screen.
          parts.later.load(core.state.data);
        }
      } catch (error) {
        console.error("Error during bootstrapping:", error);
        core.set({ loadingStage: "idle" });
      }
    },
    setCurrentUser,
    signIn: async (signal) => {
      loading.setLoadingStage("visible");
      const controller = new AbortController();
      signal?.addEventListener("abort", () => controller.abort(), { once: true });
      if (signal?.aborted) controller.abort();
      runningSignIn = controller;
      core.set({ isSigningIn: true });
      const result = await cloud.signIn(controller.signal).finally(() => {
        runningSignIn = null;
        core.set({ isSigningIn: false });
      });
      if (!result.ok) {
        if (result.error.code !== "canceled") console.warn("Sign-in failed:", result.error.message);
        return result.error.code === "canceled"
          ? { ok: false, canceled: true }
          : { ok: false, canceled: false, message: text(result.error.code === "timeout" ? "signin.timeout" : "signin.failed") };
      }
      await setCurrentUser(result.value);
      await sync.syncData();
      toasts.show(text("signin.signedIn", { email: result.value.email ?? "" }));
      return { ok: true, user: result.value };
    },
    cancelSignIn: () => runningSignIn?.abort(),
    signInMethods: () => cloud.signInMethods?.() ?? Promise.resolve(OWN_ACCOUNTS_ONLY),
    logoutGoogle: () =>
      loading.runWithLoadingTransition(async () => {
        await cloud.clearAuthSession();
        currencyMark = false;
        await core.commit(placeholder(), "load", {
          currentUser: null,
          dataDir: null,
          isLocked: false,
          documentTrouble: null,
          accountCurrency: null,
        });
      }),
    syncData: () => sync.syncData(),
    completeCurrencySetup: async (code) => {
      if (await setAccountCurrency(code)) toasts.show(text("currency.primarySet", { code }));
    },
    updateAccountCurrency: async (code) => {
      if (await setAccountCurrency(code)) toasts.show(text("settings.currencyChanged"));
    },
    unlockApp: async (pin) => {
      const storedPin = pinOf(core.state.data.settings);
      if (storedPin !== null && pin !== storedPin) return false;
      await loading.runWithLoadingTransition(async () => core.set({ isLocked: false }));
      return true;
    },
    updatePinCode: (pin) => core.commit(operations.setPinCode(core.state.data, pin), "local"),
    retryDocument: async () => {
      const trouble = core.state.documentTrouble;
      if (!trouble) return;
      await loading.runWithLoadingTransition(async () => {
        const shown = await openAccountFolder(trouble.dataDir);
        if (shown) parts.later.load(shown);
      });
    },
    startEmptyDocument: async () => {
      const trouble = core.state.documentTrouble;
      if (!trouble || !host.keepDocumentCopy) return false;
      // The copy is made again when the first attempt could not make one (the file was unreadable then).
      const copy =
        trouble.copy ??
        (await host.keepDocumentCopy(trouble.dataDir).then(
          (kept) => kept.copy,
          () => null,
        ));
      if (copy === null) return false;
      await loading.runWithLoadingTransition(async () => {
        await host.saveDocument(makeStartingDocument("RUB", 0), trouble.dataDir);
        const shown = await openAccountFolder(trouble.dataDir);
        if (shown) parts.later.load(shown);
      });
      return true;
    },
  };
}
