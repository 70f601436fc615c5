// The application state store: the one holder of account and finance state and the
// only writer of the data document. Framework-free; the React binding subscribes to it.
//
// Every data operation computes a new document with a pure function (operations.ts),
// makes it current at once, writes it whole through the bridge, then starts a
// background cloud sync. Derived figures are memoised on document identity and month.

import * as bridge from "../core/bridge";
import type { AppConfig } from "../core/bridge";
import {
  currencySymbol,
  dateKey,
  normalizeCurrency,
  setDefaultCurrency,
  timeOfDay,
  type CurrencyCode,
} from "../core/format";
import { translate } from "../core/i18n";
import { applyBorders, applyTheme, rememberTheme, startBorders, startTheme, type ThemeId } from "../core/theme";
import { pageDeviceClock, type DeviceClock } from "../cloud/clock";
import { serviceBaseUrl } from "../cloud/config";
import { liveSyncChannel } from "../cloud/live";
import { clearAuthSession, getStoredUser, type User } from "../cloud/session";
import { stampLocalChanges } from "../cloud/stamps";
import * as sync from "../cloud/sync";
import { SyncQueue } from "../cloud/syncQueue";
import {
  isCreatedDocument,
  makeFreshDocument,
  makeId,
  serializeDocument,
  type LoadedDocument,
  type ZembraDocument,
} from "./document";
import { createFiguresMemo, hasPin, monthKeyOf, pinOf, stepMonth, yearMonthOf } from "./derived";
import * as operations from "./operations";
import type { Moment } from "./operations";
import { dataDirForAccount, readCurrencyConfiguredMark, writeCurrencyConfiguredMark } from "./profiles";
import type {
  AppNotification,
  AppOperations,
  AppState,
  AppStateMembers,
  AppStore,
  Language,
  LoadingStage,
  NotificationType,
  TextParams,
  UpdateInfo,
} from "./storeTypes";

/** The run queue of full syncs and pulls, as the store uses it. */
export type SyncRuns = Pick<SyncQueue, "noteSaveStarted" | "requestFullSync" | "requestPull">;

/** The cloud client as the store uses it. */
export interface StoreCloud {
  getStoredUser(): User | null;
  clearAuthSession(): Promise<void>;
  /** The store's one run queue; `deliver` receives each merged document while it is still the newest. */
  createSyncRuns(deliver: (folder: string, document: LoadedDocument) => void): SyncRuns;
  deleteTransactionOnServer(id: string): Promise<void>;
  deleteCategoryOnServer(id: string): Promise<void>;
  deleteGoalOnServer(id: string): Promise<void>;
  deletePlannedExpenseOnServer(id: string): Promise<void>;
  wipeServerData(document: ZembraDocument): Promise<void>;
  /** Calls the listener on every change notice of the live channel; returns the unsubscribe. */
  subscribeLive(listener: () => void): () => void;
  /** This installation's id and clock, which stamp every local change (the sync engine uses the same). */
  deviceClock(): DeviceClock;
}

/** The bridge functions the store writes and reads through. */
export interface StoreHost {
  readBootstrapConfig(): Promise<AppConfig>;
  writeBootstrapConfig(config: AppConfig): Promise<unknown>;
  createDataFolder(dataDir: string, initialBalance: number, language?: string, currency?: string): Promise<unknown>;
  loadDocument(dataDir?: string | null): Promise<LoadedDocument>;
  saveDocument(document: LoadedDocument, dataDir?: string | null): Promise<unknown>;
}

/** The page around the store; tests replace the clock, the ids and the network. */
export interface StoreEnvironment {
  storage: Storage;
  /** The element carrying data-theme and data-borders. */
  root: HTMLElement | null;
  /** Where focus events arrive. */
  focusTarget: EventTarget | null;
  /** Where visibility changes arrive, and what tells whether the page is visible. */
  visibilitySource: (EventTarget & { visibilityState: DocumentVisibilityState }) | null;
  now(): Date;
  makeId(prefix: string, nowMs: number): string;
  fetch: typeof fetch;
  updateCheckUrl(): string;
  translate(language: Language, key: string, params?: TextParams): string;
  /** Runs a task when the page has nothing else to do. */
  whenIdle(task: () => void): void;
  /** Resolves once the frame after the current change has been painted. */
  afterNextPaint(): Promise<void>;
}

export interface StoreDependencies {
  host: StoreHost;
  cloud: StoreCloud;
  environment: StoreEnvironment;
}

export interface StoreOverrides {
  host?: Partial<StoreHost>;
  cloud?: Partial<StoreCloud>;
  environment?: Partial<StoreEnvironment>;
}

export const LANGUAGE_STORAGE_KEY = "zembra_language";
export const TOAST_DURATION_MS = 3200;
export const TOAST_CLOSING_MS = 200;
export const UPDATE_CHECK_DELAY_MS = 2000;
/** Loading screen timings: the short stage before it fades in, the fade itself and the least time it stays. */
export const LOADING_FADE_IN_DELAY_MS = 20;
export const LOADING_FADE_MS = 300;
/** Records whose saved text is prepared per idle moment after a load. */
const SERIALIZER_WARM_UP_CHUNK = 1000;

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Hidden pages paint no frames, so a short time limit stands in for the frame there. */
const PAINT_WAIT_LIMIT_MS = 100;

function afterNextPaint(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame !== "function") {
      setTimeout(resolve, 0);
      return;
    }
    const limit = setTimeout(resolve, PAINT_WAIT_LIMIT_MS);
    // A task queued from the frame callback runs once that frame is painted.
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(limit);
        resolve();
      }, 0),
    );
  });
}

function defaultEnvironment(): StoreEnvironment {
  const hasWindow = typeof window !== "undefined";
  return {
    // Outside a page (Node tools) there is no Web Storage; callers pass their own there.
    storage: globalThis.localStorage,
    root: typeof document !== "undefined" ? document.documentElement : null,
    focusTarget: hasWindow ? window : null,
    visibilitySource: typeof document !== "undefined" ? document : null,
    now: () => new Date(),
    makeId,
    fetch: (input, init) => fetch(input, init),
    updateCheckUrl: () => `${serviceBaseUrl()}/api/updates/check?platform=desktop&version=${__APP_VERSION__}`,
    translate,
    afterNextPaint,
    whenIdle: (task) => {
      if (typeof requestIdleCallback === "function") requestIdleCallback(() => task());
      else setTimeout(task, 0);
    },
  };
}

function defaultHost(): StoreHost {
  return {
    readBootstrapConfig: bridge.readBootstrapConfig,
    writeBootstrapConfig: bridge.writeBootstrapConfig,
    createDataFolder: bridge.createDataFolder,
    loadDocument: bridge.loadDocument,
    saveDocument: bridge.saveDocument,
  };
}

function defaultCloud(): StoreCloud {
  return {
    getStoredUser,
    clearAuthSession,
    createSyncRuns: (deliver) => new SyncQueue({ deliver }),
    deleteTransactionOnServer: (id) => sync.deleteTransactionOnServer(id),
    deleteCategoryOnServer: (id) => sync.deleteCategoryOnServer(id),
    deleteGoalOnServer: (id) => sync.deleteGoalOnServer(id),
    deletePlannedExpenseOnServer: (id) => sync.deletePlannedExpenseOnServer(id),
    wipeServerData: (document) => sync.wipeServerData(document),
    subscribeLive: (listener) => liveSyncChannel.subscribe(listener),
    deviceClock: pageDeviceClock,
  };
}

function readLanguage(value: unknown): Language | null {
  return value === "ru" || value === "en" ? value : null;
}

function readStoredLanguage(storage: Storage): Language | null {
  try {
    return readLanguage(storage.getItem(LANGUAGE_STORAGE_KEY));
  } catch {
    return null;
  }
}

export function createAppStore(overrides: StoreOverrides = {}): AppStore {
  const host: StoreHost = { ...defaultHost(), ...overrides.host };
  const cloud: StoreCloud = { ...defaultCloud(), ...overrides.cloud };
  const env: StoreEnvironment = { ...defaultEnvironment(), ...overrides.environment };
  return new Store({ host, cloud, environment: env });
}

class Store implements AppStore {
  private state: AppStateMembers;
  private snapshot: AppState | null = null;
  private readonly listeners = new Set<() => void>();
  private readonly figures = createFiguresMemo();
  private readonly operations: AppOperations;
  private readonly host: StoreHost;
  private readonly cloud: StoreCloud;
  private readonly env: StoreEnvironment;

  /** The account's Web Storage copy of the currency-configured mark. */
  private currencyMark = false;
  private appliedCurrency: CurrencyCode | null = null;
  private readonly syncRuns: SyncRuns;
  /**
   * Counts the document changes made here, so a document reloaded from disk after a sync
   * never replaces a change that is still being written.
   */
  private localRevision = 0;
  /** Changes made current whose write has not finished yet. */
  private unwrittenChanges = 0;
  /** The placeholder document's creation time: when the page started. */
  private readonly startedAt: Date;
  private bootstrapped = false;
  private updateTimer: ReturnType<typeof setTimeout> | null = null;
  private updateCheckDone = false;
  private toastCloseTimer: ReturnType<typeof setTimeout> | null = null;
  private toastClearTimer: ReturnType<typeof setTimeout> | null = null;
  private lastToastId = 0;
  /** Config writes in order, so a theme and a language chosen quickly do not overwrite each other. */
  private configWrites: Promise<unknown> = Promise.resolve();
  private attached = false;
  private followingKey: string | null = null;
  private stopFollowing: (() => void) | null = null;

  constructor({ host, cloud, environment }: StoreDependencies) {
    this.host = host;
    this.cloud = cloud;
    this.env = environment;
    this.syncRuns = cloud.createSyncRuns((folder, document) => this.receiveMerged(folder, document));
    this.startedAt = environment.now();
    const user = cloud.getStoredUser();
    const today = yearMonthOf(this.startedAt);
    this.state = {
      currentUser: user,
      dataDir: user ? dataDirForAccount(user.id) : null,
      data: this.placeholder(),
      isLocked: false,
      loadingStage: "visible",
      theme: "dark",
      language: readStoredLanguage(environment.storage) ?? "en",
      selectedYear: today.year,
      selectedMonth: today.month,
      notification: null,
      isNotificationClosing: false,
      isTransactionSuccessOpen: false,
      successModalMessage: null,
      isMonthModalOpen: false,
      isOperationsDetailOpen: false,
      isCategoriesDetailOpen: false,
      isGoalsDetailOpen: false,
      updateInfo: null,
      isCheckingUpdate: false,
    };
    this.currencyMark = user ? readCurrencyConfiguredMark(environment.storage, user.id) : false;
    this.applyCurrency();
    this.operations = this.makeOperations();
  }

  // ---- Subscription --------------------------------------------------------------------------------------

  getState = (): AppState => {
    if (!this.snapshot) this.snapshot = this.buildSnapshot();
    return this.snapshot;
  };

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  start = (): (() => void) => {
    if (!this.bootstrapped) {
      this.bootstrapped = true;
      void this.bootstrap();
    }
    this.scheduleUpdateCheck();
    this.attached = true;
    this.followServer();
    return () => {
      if (this.updateTimer) clearTimeout(this.updateTimer);
      this.updateTimer = null;
      this.attached = false;
      this.followServer();
    };
  };

  /** The silent update check runs once per store, even when the binding starts the store again. */
  private scheduleUpdateCheck(): void {
    if (this.updateCheckDone || this.updateTimer) return;
    this.updateTimer = setTimeout(() => {
      this.updateTimer = null;
      this.updateCheckDone = true;
      void this.checkForUpdates(false);
    }, UPDATE_CHECK_DELAY_MS);
  }

  private buildSnapshot(): AppState {
    const { data, selectedYear, selectedMonth, currentUser } = this.state;
    const selectedMonthStr = monthKeyOf(selectedYear, selectedMonth);
    const currency = normalizeCurrency(data.settings?.currency);
    return {
      ...this.state,
      ...this.operations,
      ...this.figures(data, selectedMonthStr),
      selectedMonthStr,
      currency,
      currencySymbol: currencySymbol(currency),
      isCurrencyConfigured: data.settings?.isCurrencyConfigured === true || (currentUser !== null && this.currencyMark),
    };
  }

  private setState(patch: Partial<AppStateMembers>): void {
    this.state = { ...this.state, ...patch };
    this.snapshot = null;
    if (patch.data) this.applyCurrency();
    if ("currentUser" in patch || "dataDir" in patch) this.followServer();
    for (const listener of [...this.listeners]) listener();
  }

  /** The formatter's default currency follows the open document's. */
  private applyCurrency(): void {
    const currency = normalizeCurrency(this.state.data.settings?.currency);
    if (currency === this.appliedCurrency) return;
    this.appliedCurrency = currency;
    setDefaultCurrency(currency);
  }

  private moment(): Moment {
    const now = this.env.now();
    const epochMs = now.getTime();
    return {
      timestamp: now.toISOString(),
      epochMs,
      dateKey: dateKey(now),
      time: timeOfDay(now),
      makeId: (prefix) => this.env.makeId(prefix, epochMs),
    };
  }

  private text(key: string, params?: TextParams): string {
    return this.env.translate(this.state.language, key, params);
  }

  private byLanguage(russian: string, english: string): string {
    return this.state.language === "ru" ? russian : english;
  }

  // ---- Start-up ------------------------------------------------------------------------------------------

  private async bootstrap(): Promise<void> {
    try {
      const config = await this.host.readBootstrapConfig();
      this.applyAppearance(config);
      const user = this.state.currentUser;
      if (user) await this.openStoredAccount(dataDirForAccount(user.id));
      else this.setState({ data: this.placeholder(), dataDir: null, isLocked: false });
      await wait(LOADING_FADE_MS);
      this.setState({ loadingStage: "fade-out" });
      await wait(LOADING_FADE_MS);
      this.setState({ loadingStage: "idle" });
    } catch (error) {
      console.error("Error during bootstrapping:", error);
      this.setState({ loadingStage: "idle" });
    }
  }

  private applyAppearance(config: AppConfig): void {
    const { storage, root } = this.env;
    const theme = startTheme(storage, config);
    const language = readStoredLanguage(storage) ?? readLanguage(config.language) ?? "en";
    const borders = startBorders(storage, config);
    if (root) {
      applyTheme(root, theme);
      applyBorders(root, borders);
    }
    this.setState({ theme, language });
  }

  /** The stored account's document, then a first sync awaited behind the loading screen. */
  private async openStoredAccount(dataDir: string): Promise<void> {
    const loaded = await this.loadOrCreate(dataDir);
    this.showLoaded(loaded, { dataDir, isLocked: this.state.isLocked || hasPin(loaded) });
    const revision = this.localRevision;
    try {
      const result = await this.syncRuns.requestFullSync(dataDir);
      // A merged document was delivered already; without one the folder is read again.
      if (result.success && result.data) this.lockOnPin(dataDir, result.data);
      else this.adoptReloaded(dataDir, revision, await this.host.loadDocument(dataDir), true);
    } catch (error) {
      console.warn("Initial cloud sync warning:", error);
    }
  }

  private placeholder(): ZembraDocument {
    return makeFreshDocument(this.startedAt);
  }

  /** Loads a folder's document; a document without settings is created first. */
  private async loadOrCreate(dataDir: string): Promise<ZembraDocument> {
    const loaded = await this.host.loadDocument(dataDir);
    if (isCreatedDocument(loaded)) return loaded;
    await this.host.createDataFolder(dataDir, 0, this.state.language, "RUB");
    const created = await this.host.loadDocument(dataDir);
    if (!isCreatedDocument(created)) throw new Error(`The data folder ${dataDir} holds no document settings`);
    return created;
  }

  /** A document read from disk becomes current. */
  private showLoaded(document: ZembraDocument, patch: Partial<AppStateMembers> = {}): void {
    this.setState({ ...patch, data: document });
    this.prepareSaving(document);
  }

  /**
   * The serializer reuses the text of records it has written before. Records just read from
   * disk have none yet, so their text is made ahead, a slice per idle moment, and the first
   * change after a load is written as fast as every later one.
   */
  private prepareSaving(document: ZembraDocument): void {
    const records = [document.transactions, document.activities, document.categories, document.goals].flat();
    let next = 0;
    const step = () => {
      // A newer document is written whole by its own save, which prepares the text on the way.
      if (this.state.data !== document) return;
      const slice = records.slice(next, next + SERIALIZER_WARM_UP_CHUNK);
      serializeDocument({ transactions: slice as ZembraDocument["transactions"], categories: [], goals: [], activities: [] });
      next += SERIALIZER_WARM_UP_CHUNK;
      if (next < records.length) this.env.whenIdle(step);
    };
    this.env.whenIdle(step);
  }

  /** A sync's merged document, handed over by the run queue only while no newer save exists. */
  private receiveMerged(folder: string, document: LoadedDocument): void {
    // A sync that finished while a change waits for its write never saw that change; the
    // sync that follows the write brings the merged document instead.
    if (this.unwrittenChanges > 0) return;
    if (folder === this.state.dataDir && isCreatedDocument(document)) this.setState({ data: document });
  }

  /** Start-up and sign-in lock when the synced document brought a PIN; nothing else locks. */
  private lockOnPin(dataDir: string, document: LoadedDocument): void {
    if (this.state.dataDir === dataDir && hasPin(document as ZembraDocument) && !this.state.isLocked) {
      this.setState({ isLocked: true });
    }
  }

  /** A document read from disk after a sync, unless the account switched or a newer change exists. */
  private adoptReloaded(dataDir: string, revision: number, document: LoadedDocument, lock: boolean): void {
    if (this.state.dataDir !== dataDir || this.localRevision !== revision || !isCreatedDocument(document)) return;
    this.showLoaded(document);
    if (lock) this.lockOnPin(dataDir, document);
  }

  // ---- Saving --------------------------------------------------------------------------------------------

  /** Makes a new document current, writes it, and starts the background sync. */
  private async commit(changed: ZembraDocument): Promise<void> {
    const document = stampLocalChanges(this.state.data, changed, this.cloud.deviceClock());
    this.localRevision += 1;
    this.unwrittenChanges += 1;
    this.setState({ data: document });
    const dataDir = this.state.dataDir;
    try {
      // The change reaches the screen first; writing a large document would hold up that frame.
      await this.env.afterNextPaint();
      // The queue must know before the write starts, so no running sync writes over it.
      this.syncRuns.noteSaveStarted(dataDir);
      await this.host.saveDocument(document, dataDir);
    } catch (error) {
      console.error("Failed to save zembra data:", error);
      throw error;
    } finally {
      this.unwrittenChanges -= 1;
    }
    this.syncRuns.requestFullSync(dataDir).catch((error) => console.warn("Background cloud sync warning:", error));
  }

  private async change(compute: (document: ZembraDocument, moment: Moment) => ZembraDocument | null): Promise<boolean> {
    const next = compute(this.state.data, this.moment());
    if (!next) return false;
    await this.commit(next);
    return true;
  }

  // ---- Keeping in step with the server ---------------------------------------------------------------------

  /** Live notices, focus and visibility pull the open profile; re-wired when the account or folder changes. */
  private followServer(): void {
    const { currentUser, dataDir } = this.state;
    const key = this.attached && currentUser && dataDir ? `${currentUser.id}\n${dataDir}` : null;
    if (key === this.followingKey) return;
    this.stopFollowing?.();
    this.stopFollowing = null;
    this.followingKey = key;
    if (key && dataDir) this.stopFollowing = this.startFollowing(dataDir);
  }

  private startFollowing(dataDir: string): () => void {
    // The queue delivers a pulled document itself; a failed pull changes nothing.
    const pull = () => void this.syncRuns.requestPull(dataDir);
    const onVisibility = () => {
      if (this.env.visibilitySource?.visibilityState === "visible") pull();
    };
    const unsubscribeLive = this.cloud.subscribeLive(pull);
    this.env.focusTarget?.addEventListener("focus", pull);
    this.env.visibilitySource?.addEventListener("visibilitychange", onVisibility);
    return () => {
      unsubscribeLive();
      this.env.focusTarget?.removeEventListener("focus", pull);
      this.env.visibilitySource?.removeEventListener("visibilitychange", onVisibility);
    };
  }

  // ---- Toasts --------------------------------------------------------------------------------------------

  private clearToastTimers(): void {
    if (this.toastCloseTimer) clearTimeout(this.toastCloseTimer);
    if (this.toastClearTimer) clearTimeout(this.toastClearTimer);
    this.toastCloseTimer = null;
    this.toastClearTimer = null;
  }

  private closeToast(): void {
    this.setState({ isNotificationClosing: true });
    this.toastClearTimer = setTimeout(() => {
      this.toastClearTimer = null;
      this.setState({ notification: null, isNotificationClosing: false });
    }, TOAST_CLOSING_MS);
  }

  private showToast(text: string, type: NotificationType = "success", durationMs = TOAST_DURATION_MS): void {
    this.clearToastTimers();
    // Two toasts in one millisecond still get distinct ids.
    const id = Math.max(this.env.now().getTime(), this.lastToastId + 1);
    this.lastToastId = id;
    const notification: AppNotification = { id, text, type };
    this.setState({ notification, isNotificationClosing: false });
    this.toastCloseTimer = setTimeout(() => {
      this.toastCloseTimer = null;
      this.closeToast();
    }, durationMs);
  }

  // ---- Appearance ----------------------------------------------------------------------------------------

  /** Reads the bootstrap config and writes it back with one change, after any earlier such write. */
  private persistConfig(change: Partial<AppConfig>, failure: string): void {
    this.configWrites = this.configWrites
      .then(async () => {
        const config = await this.host.readBootstrapConfig();
        await this.host.writeBootstrapConfig({ ...config, ...change });
      })
      .catch((error) => console.error(failure, error));
  }

  private setTheme(theme: ThemeId): void {
    if (theme === this.state.theme) return;
    this.setState({ theme });
    if (this.env.root) applyTheme(this.env.root, theme);
    rememberTheme(this.env.storage, theme);
    this.persistConfig({ theme }, "Failed to persist theme:");
  }

  private setLanguage(language: Language): void {
    this.setState({ language });
    try {
      this.env.storage.setItem(LANGUAGE_STORAGE_KEY, language);
    } catch {
      // The bootstrap config still keeps the choice.
    }
    this.persistConfig({ language }, "Failed to persist language:");
  }

  // ---- Loading screen ------------------------------------------------------------------------------------

  /**
   * Shows the loading screen around work. Whatever the work does, the screen fades out:
   * a failure reaches the caller only after the screen is gone.
   */
  private async runWithLoadingTransition<T>(work: () => Promise<T>): Promise<T> {
    this.setState({ loadingStage: "fade-in" });
    await wait(LOADING_FADE_IN_DELAY_MS);
    this.setState({ loadingStage: "visible" });
    await wait(LOADING_FADE_MS);
    try {
      const [result] = await Promise.all([work(), wait(LOADING_FADE_MS)]);
      return result;
    } finally {
      this.setState({ loadingStage: "fade-out" });
      await wait(LOADING_FADE_MS);
      this.setState({ loadingStage: "idle" });
    }
  }

  // ---- Account -------------------------------------------------------------------------------------------

  private async setCurrentUser(user: User | null): Promise<void> {
    if (!user) {
      this.currencyMark = false;
      this.setState({ currentUser: null, dataDir: null, data: this.placeholder(), isLocked: false });
      return;
    }
    const dataDir = dataDirForAccount(user.id);
    this.currencyMark = readCurrencyConfiguredMark(this.env.storage, user.id);
    this.setState({ currentUser: user, dataDir });
    try {
      const loaded = await this.loadOrCreate(dataDir);
      if (this.state.dataDir !== dataDir) return;
      this.showLoaded(loaded, { isLocked: this.state.isLocked || hasPin(loaded) });
      void this.syncRuns.requestFullSync(dataDir).then((result) => {
        if (result.success && result.data) this.lockOnPin(dataDir, result.data);
      });
    } catch (error) {
      console.error("Failed to load user data on login:", error);
    }
  }

  private async logoutGoogle(): Promise<void> {
    await this.runWithLoadingTransition(async () => {
      await this.cloud.clearAuthSession();
      this.currencyMark = false;
      this.setState({ currentUser: null, data: this.placeholder(), dataDir: null, isLocked: false });
    });
  }

  private async syncData(): Promise<void> {
    const dataDir = this.state.dataDir;
    const revision = this.localRevision;
    try {
      const result = await this.syncRuns.requestFullSync(dataDir);
      if (result.success && dataDir) this.adoptReloaded(dataDir, revision, await this.host.loadDocument(dataDir), false);
    } catch (error) {
      console.error("syncData error:", error);
    }
  }

  // ---- Currency and PIN ----------------------------------------------------------------------------------

  private async setAccountCurrency(code: CurrencyCode): Promise<boolean> {
    const { dataDir, currentUser } = this.state;
    if (!dataDir) return false;
    if (currentUser) {
      writeCurrencyConfiguredMark(this.env.storage, currentUser.id);
      this.currencyMark = true;
    }
    await this.commit(operations.setAccountCurrency(this.state.data, code));
    return true;
  }

  private async unlockApp(pin: string): Promise<boolean> {
    const storedPin = pinOf(this.state.data.settings);
    if (storedPin !== null && pin !== storedPin) return false;
    await this.runWithLoadingTransition(async () => this.setState({ isLocked: false }));
    return true;
  }

  // ---- Update check --------------------------------------------------------------------------------------

  private async checkForUpdates(manual: boolean): Promise<void> {
    this.setState({ isCheckingUpdate: true });
    try {
      const response = await this.env.fetch(this.env.updateCheckUrl());
      if (response.ok) {
        const info = (await response.json()) as UpdateInfo | null;
        if (info?.hasUpdate) this.setState({ updateInfo: info });
        else if (manual) this.showToast(this.byLanguage("У вас установлена последняя версия", "You are on the latest version"));
      } else if (manual) {
        this.showToast(this.byLanguage("Ошибка проверки обновлений", "Update check failed"), "error");
      }
    } catch (error) {
      if (manual) this.showToast(this.byLanguage("Сервер обновлений недоступен", "Update server unavailable"), "error");
      else console.warn("Update check failed:", error);
    } finally {
      this.setState({ isCheckingUpdate: false });
    }
  }

  // ---- Operations ----------------------------------------------------------------------------------------

  private makeOperations(): AppOperations {
    const tellServer = (notice: Promise<void>) => void notice.catch(() => undefined);
    const flags = (open: "isOperationsDetailOpen" | "isCategoriesDetailOpen" | "isGoalsDetailOpen") => ({
      isOperationsDetailOpen: open === "isOperationsDetailOpen",
      isCategoriesDetailOpen: open === "isCategoriesDetailOpen",
      isGoalsDetailOpen: open === "isGoalsDetailOpen",
    });
    const selectMonth = (delta: number) => {
      const { year, month } = stepMonth({ year: this.state.selectedYear, month: this.state.selectedMonth }, delta);
      this.setState({ selectedYear: year, selectedMonth: month });
    };
    const applyChange = async (compute: (document: ZembraDocument, moment: Moment) => ZembraDocument | null) => {
      await this.change(compute);
    };

    return {
      setCurrentUser: (user) => this.setCurrentUser(user),
      logoutGoogle: () => this.logoutGoogle(),
      syncData: () => this.syncData(),
      setLoadingStage: (loadingStage: LoadingStage) => this.setState({ loadingStage }),
      runWithLoadingTransition: (work) => this.runWithLoadingTransition(work),

      addTransaction: (fields) => applyChange((doc, at) => operations.addTransaction(doc, fields, at)),
      updateTransaction: (record) => applyChange((doc, at) => operations.updateTransaction(doc, record, at)),
      deleteTransaction: (id) =>
        applyChange((doc, at) => {
          tellServer(this.cloud.deleteTransactionOnServer(id));
          return operations.deleteTransaction(doc, id, at);
        }),
      addCategory: (fields) => applyChange((doc, at) => operations.addCategory(doc, fields, at)),
      updateCategory: (record) => applyChange((doc, at) => operations.updateCategory(doc, record, at)),
      deleteCategory: (id) =>
        applyChange((doc, at) => {
          tellServer(this.cloud.deleteCategoryOnServer(id));
          return operations.deleteCategory(doc, id, at);
        }),
      addGoal: (fields) => applyChange((doc, at) => operations.addGoal(doc, fields, at)),
      updateGoal: (record) => applyChange((doc, at) => operations.updateGoal(doc, record, at)),
      deleteGoal: (id) =>
        applyChange((doc, at) => {
          tellServer(this.cloud.deleteGoalOnServer(id));
          return operations.deleteGoal(doc, id, at);
        }),
      completeGoal: (id) => applyChange((doc, at) => operations.completeGoal(doc, id, at)),
      restoreGoal: (id) => applyChange((doc, at) => operations.restoreGoal(doc, id, at)),
      depositToGoal: (goalId, amount, description) =>
        applyChange((doc, at) => operations.depositToGoal(doc, { goalId, amount, description }, at)),
      withdrawFromGoal: (goalId, amount, description) =>
        applyChange((doc, at) => operations.withdrawFromGoal(doc, { goalId, amount, description }, at)),
      addPlannedExpense: (fields) => applyChange((doc, at) => operations.addPlannedExpense(doc, fields, at)),
      updatePlannedExpense: async (id, changes) => {
        await this.change((doc, at) => operations.updatePlannedExpense(doc, { id, changes }, at));
        this.showToast(this.text("notify.plannedUpdated"));
      },
      deletePlannedExpense: async (id) => {
        await this.change((doc, at) => {
          tellServer(this.cloud.deletePlannedExpenseOnServer(id));
          return operations.deletePlannedExpense(doc, id, at);
        });
        this.showToast(this.text("notify.plannedDeleted"));
      },
      clearProfileData: async () => {
        if (!this.state.dataDir) return;
        await this.change((doc, at) => {
          this.cloud.wipeServerData(doc).catch((error) => console.error("Failed to wipe server data during reset:", error));
          return operations.clearProfileData(doc, at);
        });
      },

      completeCurrencySetup: async (code) => {
        if (await this.setAccountCurrency(code)) {
          this.showToast(this.byLanguage("Основная валюта установлена: ", "Primary currency set: ") + code);
        }
      },
      updateAccountCurrency: async (code) => {
        if (await this.setAccountCurrency(code)) this.showToast(this.text("settings.currencyChanged"));
      },
      unlockApp: (pin) => this.unlockApp(pin),
      updatePinCode: (pin) => this.commit(operations.setPinCode(this.state.data, pin)),

      setTheme: (theme) => this.setTheme(theme),
      setLanguage: (language) => this.setLanguage(language),
      t: (key, params) => this.text(key, params),

      showNotification: (text, type, durationMs) => this.showToast(text, type, durationMs),
      hideNotification: () => {
        this.clearToastTimers();
        this.closeToast();
      },
      showTransactionSuccess: (message) =>
        this.setState({ isTransactionSuccessOpen: true, successModalMessage: message ?? null }),
      hideTransactionSuccess: () => this.setState({ isTransactionSuccessOpen: false, successModalMessage: null }),
      openMonthModal: () => this.setState({ isMonthModalOpen: true }),
      closeMonthModal: () => this.setState({ isMonthModalOpen: false }),
      openOperationsDetail: () => this.setState(flags("isOperationsDetailOpen")),
      openCategoriesDetail: () => this.setState(flags("isCategoriesDetailOpen")),
      openGoalsDetail: () => this.setState(flags("isGoalsDetailOpen")),
      closeOperationsDetail: () => this.setState({ isOperationsDetailOpen: false }),
      closeCategoriesDetail: () => this.setState({ isCategoriesDetailOpen: false }),
      closeGoalsDetail: () => this.setState({ isGoalsDetailOpen: false }),

      prevMonth: () => selectMonth(-1),
      nextMonth: () => selectMonth(1),
      setTodayMonth: () => {
        const { year, month } = yearMonthOf(this.env.now());
        this.setState({ selectedYear: year, selectedMonth: month });
      },
      setSelectedYear: (selectedYear) => this.setState({ selectedYear }),
      setSelectedMonth: (selectedMonth) => this.setState({ selectedMonth }),

      checkForUpdates: (manual) => this.checkForUpdates(manual),
      dismissUpdateModal: () => this.setState({ updateInfo: null }),
    };
  }
}
