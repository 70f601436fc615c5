// The shape of the application state every view reads through useApp(selector): state members,
// derived figures and operations, in one immutable snapshot replaced whole on every change.

import type { SignInMethods, User } from "../cloud/session";
import type { ZembraDocument, Category, CategoryType, Goal, Transaction } from "../model/document";
import type { BackupFault } from "../model/backup";
import type { CurrencyCode } from "../model/rules/currency";
import type { UpdateDownloadProgress } from "../host/bridge";
import type { NewCategory, NewGoal, NewPlannedExpense, NewStatementRule, NewTransaction, PlannedExpenseChanges } from "../model/operations";
import type { ColumnMapping, PreviewRow, StatementRule } from "../model/statement/statement";
import type { Language, TextKey, TextParams } from "../ui/i18n";
import type { ThemeId } from "../model/rules/theme";

export type { Language, TextKey, TextParams };
export type { SignInMethods };
export type { NewCategory, NewGoal, NewPlannedExpense, NewTransaction, PlannedExpenseChanges };
export type LoadingStage = "visible" | "fade-in" | "fade-out" | "idle";
export type NotificationType = "success" | "error";

export interface AppNotification {
  /** Milliseconds since the epoch when shown; a new toast has a new id. */
  id: number;
  text: string;
  type: NotificationType;
  /** Offers to undo the change it reports. */
  undo?: boolean;
}

/** Answer of the update service, kept whole while it offers a newer version. */
export interface UpdateInfo {
  hasUpdate: boolean;
  currentVersion?: string;
  latestVersion?: string;
  fileSize?: number;
  downloadUrl?: string;
  fileName?: string;
  mandatory?: boolean;
  /** The installer's signature, which the host checks before it starts the file. */
  signature?: string;
  [field: string]: unknown;
}

/** One report of the host while it downloads an installer. */
export type UpdateProgress = UpdateDownloadProgress;

/** The pages of the main shell, in strip order. */
export const PAGE_IDS = ["home", "analytics", "settings"] as const;
export type PageId = (typeof PAGE_IDS)[number];
/** The slide-in screens above the pages; at most one is open. */
export const DETAIL_IDS = ["operations", "categories", "goals", "planning"] as const;
export type DetailId = (typeof DETAIL_IDS)[number];
/** The store's dialogs; at most one is open. */
export type Dialog =
  | { kind: "month" }
  | { kind: "transactionSuccess"; message: string | null }
  | { kind: "addTransaction" }
  | { kind: "editTransaction"; id: string }
  /** The pointer position in window coordinates. */
  | { kind: "transactionMenu"; id: string; x: number; y: number }
  | { kind: "deleteTransaction"; id: string }
  /** No id: a new category of the given type. */
  | { kind: "categoryEditor"; categoryId: string | null; initialType: CategoryType }
  /** No id: a new goal. */
  | { kind: "goalEditor"; goalId: string | null }
  | { kind: "goalDeposit"; goalId: string }
  | { kind: "goalWithdraw"; goalId: string }
  /** The full-window import of a chosen bank statement. */
  | { kind: "statementImport"; file: File };

export interface NavigationState {
  page: PageId;
  detail: DetailId | null;
  dialog: Dialog | null;
  selectedYear: number;
  /** 0 = January. */
  selectedMonth: number;
}

/** Why the account's document is not shown: the host's reason, or "no_settings" (not a document of ours). */
export type DocumentTroubleReason =
  "unreadable" | "not_utf8" | "not_json" | "not_object" | "too_deep" | "number_out_of_range" | "string_too_long" | "no_settings" | "failed";

/** The account's document could not be used: it is left as it is, with a copy beside it when one could be made. */
export interface DocumentTrouble {
  dataDir: string;
  reason: DocumentTroubleReason;
  file: string | null;
  copy: string | null;
}

export interface AccountState {
  currentUser: User | null;
  /** The open folder; null while none is (signed out, or its document is in trouble). */
  dataDir: string | null;
  data: ZembraDocument;
  isLocked: boolean;
  /** A browser sign-in is waiting for the user; the loading screen offers to cancel it. */
  isSigningIn: boolean;
  /** Set while the account's document cannot be shown; nothing is saved or synced then. */
  documentTrouble: DocumentTrouble | null;
  /** The currency the account's other devices chose, as the service last told; the setup screen offers it. */
  accountCurrency: CurrencyCode | null;
}

export interface ToastState {
  notification: AppNotification | null;
  isNotificationClosing: boolean;
}

export interface AppearanceState {
  theme: ThemeId;
  /** Whether blocks draw their borders: the machine's choice, read at start. */
  solidBorders: boolean;
  language: Language;
}

export interface UpdateState {
  updateInfo: UpdateInfo | null;
  isCheckingUpdate: boolean;
}

export interface LoadingState {
  loadingStage: LoadingStage;
}

/** The last statement import of this session, which can be taken back as a whole until the next one. */
export interface StatementImportState {
  lastStatementImport: { id: string; count: number } | null;
}

export type AppStateMembers = AccountState &
  NavigationState &
  ToastState &
  AppearanceState &
  UpdateState &
  LoadingState &
  StatementImportState;

export interface AppDerived {
  /** YYYY-MM of the selected month. */
  selectedMonthStr: string;
  balance: number;
  totalSavings: number;
  monthIncome: number;
  monthExpense: number;
  currency: CurrencyCode;
  currencySymbol: string;
  isCurrencyConfigured: boolean;
}

/** How a sign-in ended; a failure carries the text to show, a cancel shows nothing. */
export type SignInOutcome = { ok: true; user: User } | { ok: false; canceled: true } | { ok: false; canceled: false; message: string };

export interface AccountOperations {
  setCurrentUser(user: User | null): Promise<void>;
  /** Signs in through the browser, opens the account and syncs it; never rejects. */
  signIn(signal?: AbortSignal): Promise<SignInOutcome>;
  /** Ends a browser sign-in that is still waiting; its outcome is then "canceled". */
  cancelSignIn(): void;
  /** How the service signs people in, for the sign-in view's button; never rejects. */
  signInMethods(): Promise<SignInMethods>;
  logoutGoogle(): Promise<void>;
  syncData(): Promise<void>;
  completeCurrencySetup(code: CurrencyCode): Promise<void>;
  updateAccountCurrency(code: CurrencyCode): Promise<void>;
  unlockApp(pin: string): Promise<boolean>;
  updatePinCode(pin: string | null): Promise<void>;
  /** Reads the account's document again after a failed open. */
  retryDocument(): Promise<void>;
  /**
   * Replaces a document in trouble with an empty one once a copy of it is kept; false (nothing written) when
   * no copy can be kept.
   */
  startEmptyDocument(): Promise<boolean>;
}

/** Data operations: each resolves once the document is written, and rejects with the write's error. */
export interface DocumentOperations {
  addTransaction(fields: NewTransaction): Promise<void>;
  updateTransaction(record: Transaction): Promise<void>;
  deleteTransaction(id: string): Promise<void>;
  addCategory(fields: NewCategory): Promise<void>;
  updateCategory(record: Category): Promise<void>;
  deleteCategory(id: string): Promise<void>;
  addGoal(fields: NewGoal): Promise<void>;
  updateGoal(record: Goal): Promise<void>;
  deleteGoal(id: string): Promise<void>;
  completeGoal(id: string): Promise<void>;
  restoreGoal(id: string): Promise<void>;
  depositToGoal(goalId: string, amount: number, description?: string): Promise<void>;
  withdrawFromGoal(goalId: string, amount: number, description?: string): Promise<void>;
  addPlannedExpense(fields: NewPlannedExpense): Promise<void>;
  updatePlannedExpense(id: string, changes: PlannedExpenseChanges): Promise<void>;
  deletePlannedExpense(id: string): Promise<void>;
  /** Records the payment due on `dueDate` as today's expense; nothing when it is no longer due then. */
  payPlannedExpense(id: string, dueDate: string): Promise<void>;
  clearProfileData(): Promise<void>;
  /** Puts a checked backup's records and settings over the document's, as this device's newest change. */
  importBackup(backup: ZembraDocument): Promise<void>;
}

/** How an import ended: refused files carry why, for the log; every refusal shows the same toast. */
export type ImportOutcome =
  { ok: true } | { ok: false; canceled: true } | { ok: false; canceled: false; fault: BackupFault | "no_account" };

export interface BackupOperations {
  /** True when the host's own file dialogs choose backup files; otherwise the page's file input does. */
  backupDialogs(): boolean;
  /** Resolves "saved" or "canceled"; rejects when nothing was saved under the chosen name. */
  exportBackup(): Promise<"saved" | "canceled">;
  importBackupFromDialog(): Promise<ImportOutcome>;
  importBackupBytes(bytes: Uint8Array): Promise<ImportOutcome>;
  /** Saves a list the page made (CSV) through the host's save dialog, else as a download; `title` names the dialog. */
  exportTextFile(title: string, fileName: string, text: string): Promise<"saved" | "canceled">;
  /** The statement file the user picks in the host's open dialog; null when cancelled. Only with backupDialogs(). */
  openStatementFromDialog(title: string): Promise<ChosenFile | null>;
}

/** A file the user chose: its name and its bytes as they are on disk. */
export interface ChosenFile {
  name: string;
  bytes: Uint8Array;
}

export interface LoadingOperations {
  setLoadingStage(stage: LoadingStage): void;
  /** Covers the work with the loading screen; the screen always fades out, and a failure of the work reaches the caller. */
  runWithLoadingTransition<T>(work: () => Promise<T>): Promise<T>;
}

export interface AppearanceOperations {
  setTheme(theme: ThemeId): void;
  setLanguage(language: Language): void;
  t(key: TextKey, params?: TextParams): string;
}

export interface UndoOperations {
  /** Undoes the user's own last change here (of the last 20) as a new change; tells by a toast how it went. */
  undoLastChange(): Promise<void>;
}

export interface ToastOperations {
  showNotification(text: string, type?: NotificationType, durationMs?: number): void;
  /** Shows a failed action in the page's language: its failure code's text, else `fallback`. */
  showFailure(error: unknown, fallback: TextKey): void;
  hideNotification(): void;
}

export interface NavigationOperations {
  /** Shows a page of the main shell; an open detail screen closes. */
  openPage(page: PageId): void;
  openDetail(detail: DetailId): void;
  closeDetail(): void;
  openDialog(dialog: Dialog): void;
  closeDialog(): void;
  prevMonth(): void;
  nextMonth(): void;
  setTodayMonth(): void;
  setSelectedYear(year: number): void;
  setSelectedMonth(month: number): void;
}

export interface UpdateOperations {
  checkForUpdates(manual: boolean): Promise<void>;
  dismissUpdateModal(): void;
  /** Has the host download, check and start the offered installer; rejects with the host's failure. */
  installUpdate(info: UpdateInfo): Promise<void>;
  /** Hands each download report to `handler` until the returned function is called. */
  watchUpdateProgress(handler: (report: UpdateProgress) => void): () => void;
  /** Closes the window, so the started installer can replace the program; a failure is ignored. */
  closeWindowForUpdate(): Promise<void>;
}

/** Statement import: each resolves once the document is written, and rejects with a failure code. */
export interface StatementImportOperations {
  /** Adds the checked rows as one change (one journal entry, one write, one sync); resolves how many were added. */
  importStatement(rows: readonly PreviewRow[], source: string): Promise<number>;
  /** Takes the last import back as a whole; resolves how many transactions went. "nothing_to_undo" when none. */
  undoStatementImport(): Promise<number>;
  /** "rule_invalid" when the rule cannot be used (its text, pattern or amount range). */
  addStatementRule(fields: NewStatementRule): Promise<void>;
  updateStatementRule(rule: StatementRule): Promise<void>;
  deleteStatementRule(id: string): Promise<void>;
  reorderStatementRules(orderedIds: readonly string[]): Promise<void>;
  /** Saves the mapping for its header (replacing the one saved for the same header); "mapping_invalid" when out of bounds. */
  saveColumnMapping(mapping: Omit<ColumnMapping, "id"> & { id?: string }): Promise<void>;
}

export type AppOperations = AccountOperations &
  DocumentOperations &
  StatementImportOperations &
  BackupOperations &
  LoadingOperations &
  AppearanceOperations &
  ToastOperations &
  UndoOperations &
  NavigationOperations &
  UpdateOperations;

/** One snapshot of the store: replaced whole on every change, so views compare by identity. */
export type AppState = AppStateMembers & AppDerived & AppOperations;

/** The framework-free store behind the React binding. */
export interface AppStore {
  getState(): AppState;
  /** Calls the listener after every change of the snapshot; returns the unsubscribe. */
  subscribe(listener: () => void): () => void;
  /** Begins the start-up sequence now (once per store), before anything is drawn. */
  bootstrap(): void;
  /**
   * Begins the start-up sequence when not yet begun and attaches the timers and window
   * listeners; the returned function detaches them again.
   */
  start(): () => void;
}
