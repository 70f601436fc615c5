// The application state store: the one holder of account and finance state and the only writer of the
// data document. Framework-free; the React binding subscribes to it.
//
// The store core holds the state and commits documents; each slice owns one concern and its timers
// (account, sync, persistence, navigation, toasts, loading, appearance, updates). Every data operation
// computes a new document with a pure operation, commits it, and the commit listeners write it and start
// the background sync. Derived figures are memoised on document identity and month.

import { stampLocalChanges } from "../cloud/stamps";
import { createFiguresMemo, type DocumentFigures } from "../model/figures/figures";
import { normalizeCurrency, symbolOfCurrency } from "../model/rules/currency";
import { dataDirForAccount } from "../model/rules/dataFolders";
import { monthKey } from "../model/rules/dates";
import { DEFAULT_THEME } from "../model/rules/theme";
import { createAccount, initialAccount, type Account } from "./account";
import { createAppearance, storedLanguage } from "./appearance";
import { createBackup } from "./backup";
import { StoreCore } from "./core";
import { documentChanges, documentOperations } from "./documentOperations";
import { resolveDependencies, type StoreOverrides } from "./environment";
import { createLaterLists } from "./laterList";
import { createLoading } from "./loading";
import { initialNavigation, navigationOperations } from "./navigation";
import { createPersistence, type Persistence } from "./persistence";
import { createSync, type Sync } from "./sync";
import { createStatementImport } from "./statementImport";
import { createToasts } from "./toasts";
import type { AppOperations, AppState, AppStore } from "./types";
import { createUndo } from "./undo";
import { createUpdates } from "./updates";

export type { CommitEvent, CommitListener, CommitOrigin } from "./core";
export type { StoreCloud, StoreEnvironment, StoreHost, StoreOverrides } from "./environment";

export function createAppStore(overrides: StoreOverrides = {}): AppStore {
  const deps = resolveDependencies(overrides);
  const startedAt = deps.env.now();
  const core = new StoreCore(
    {
      ...initialAccount(deps, startedAt),
      ...initialNavigation(startedAt),
      loadingStage: "visible",
      theme: DEFAULT_THEME,
      solidBorders: true,
      language: storedLanguage(deps.env.storage) ?? "en",
      notification: null,
      isNotificationClosing: false,
      updateInfo: null,
      isCheckingUpdate: false,
      lastStatementImport: null,
    },
    (before, after) => stampLocalChanges(before, after, deps.cloud.deviceClock(), syncsOpenFolder()),
  );
  /** Deletions are kept for the service only in the signed-in account's own folder, the one that syncs. */
  function syncsOpenFolder(): boolean {
    const { currentUser, dataDir } = core.state;
    return !!currentUser?.id && dataDir === dataDirForAccount(currentUser.id);
  }

  // The run queue reads and commits through the sync slice, which needs the queue itself: one late binding.
  let sync: Sync | null = null;
  const syncRuns = deps.cloud.createSyncRuns((folder) => sync!.documentOf(folder));
  const later = createLaterLists(core);
  const persistence: Persistence = createPersistence(core, deps, later);
  sync = createSync(core, deps, syncRuns, () => persistence, later);
  const toasts = createToasts(core, deps.env.now, (key) => deps.env.translate(core.state.language, key));
  const loading = createLoading(core, deps.env.now);
  const appearance = createAppearance(core, deps);
  const updates = createUpdates(core, deps.env, toasts);
  const account: Account = createAccount(
    core,
    deps,
    { loading, toasts, sync, syncRuns, later, applyStartConfig: appearance.applyStartConfig },
    startedAt,
  );

  const documentOps = documentOperations(core, deps, toasts, later);
  // Taken back as a whole from its summary, not step by step: an import is not recorded for undo.
  const statementImport = createStatementImport(core, documentChanges(core, deps, later));
  const undo = createUndo(core, deps.env, toasts);
  // A reset and an import replace everything: they are not the everyday changes undo is for.
  const { clearProfileData, importBackup, ...everydayOps } = documentOps;
  const backup = createBackup(core, deps, deps.backupFiles, () => persistence, later, documentOps.importBackup);
  const operations: AppOperations = {
    setCurrentUser: account.setCurrentUser,
    signIn: account.signIn,
    cancelSignIn: account.cancelSignIn,
    signInMethods: account.signInMethods,
    logoutGoogle: account.logoutGoogle,
    syncData: account.syncData,
    completeCurrencySetup: account.completeCurrencySetup,
    updateAccountCurrency: account.updateAccountCurrency,
    unlockApp: account.unlockApp,
    updatePinCode: account.updatePinCode,
    retryDocument: account.retryDocument,
    startEmptyDocument: account.startEmptyDocument,
    ...undo.recorded(everydayOps),
    ...statementImport,
    clearProfileData,
    importBackup,
    undoLastChange: undo.undoLastChange,
    ...backup,
    setLoadingStage: loading.setLoadingStage,
    runWithLoadingTransition: loading.runWithLoadingTransition,
    setTheme: appearance.setTheme,
    setLanguage: appearance.setLanguage,
    t: appearance.t,
    showNotification: toasts.showNotification,
    showFailure: toasts.showFailure,
    hideNotification: toasts.hideNotification,
    ...navigationOperations(core, deps.env.now, later.transactions),
    checkForUpdates: updates.checkForUpdates,
    dismissUpdateModal: updates.dismissUpdateModal,
    installUpdate: updates.installUpdate,
    watchUpdateProgress: updates.watchUpdateProgress,
    closeWindowForUpdate: updates.closeWindowForUpdate,
  };

  const figures = createFiguresMemo();
  /** The balance moves by the transactions still on the way too. */
  const withOlderBalance = (shown: DocumentFigures, older: { movement: number } | undefined): DocumentFigures =>
    older ? { ...shown, balance: shown.balance + older.movement } : shown;
  let snapshot: AppState | null = null;
  let snapshotOf = core.state;
  const getState = (): AppState => {
    const members = core.state;
    if (snapshot && snapshotOf === members) return snapshot;
    const { data, selectedYear, selectedMonth, currentUser } = members;
    const selectedMonthStr = monthKey(selectedYear, selectedMonth);
    const currency = normalizeCurrency(data.settings?.currency);
    snapshotOf = members;
    snapshot = {
      ...members,
      ...operations,
      ...withOlderBalance(figures(data, selectedMonthStr), later.transactions.awaitedInfo(data)),
      selectedMonthStr,
      currency,
      currencySymbol: symbolOfCurrency(currency),
      isCurrencyConfigured: data.settings?.isCurrencyConfigured === true || (currentUser !== null && account.currencyMark),
    };
    return snapshot;
  };

  let bootstrapped = false;
  const bootstrap = () => {
    if (bootstrapped) return;
    bootstrapped = true;
    void account.bootstrap();
  };
  return {
    getState,
    subscribe: core.subscribe,
    bootstrap,
    start: () => {
      bootstrap();
      updates.schedule();
      sync?.attach(true);
      const unsubscribeEnded = deps.cloud.subscribeSessionEnded?.(() => void account.sessionEnded());
      return () => {
        updates.cancelSchedule();
        sync?.attach(false);
        unsubscribeEnded?.();
      };
    },
  };
}
