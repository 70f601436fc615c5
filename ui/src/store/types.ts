// The shape of the application state every view reads through useApp():
// state members, derived figures and operations, in one immutable snapshot.

import type { CurrencyCode } from "../ui/format";
import type { ThemeId } from "../ui/theme";
import type { Language, TextParams } from "../ui/i18n";
import type { User } from "../cloud/session";
import type { Category, Goal, PlannedExpense, Transaction, ZembraDocument } from "../model/document";

export type LoadingStage = "visible" | "fade-in" | "fade-out" | "idle";
export type { Language, TextParams };
export type NotificationType = "success" | "error";

export interface AppNotification {
  /** Milliseconds since the epoch when shown; a new toast has a new id. */
  id: number;
  text: string;
  type: NotificationType;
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
  [field: string]: unknown;
}

export type NewTransaction = Omit<Transaction, "id" | "createdAt">;
export type NewCategory = Omit<Category, "id" | "updatedAt">;
export type NewGoal = Pick<Goal, "name" | "targetAmount" | "icon" | "color">;
export type NewPlannedExpense = Omit<PlannedExpense, "id" | "createdAt">;
export type PlannedExpenseChanges = Partial<Omit<PlannedExpense, "id">>;

export interface AppStateMembers {
  currentUser: User | null;
  dataDir: string | null;
  data: ZembraDocument;
  isLocked: boolean;
  loadingStage: LoadingStage;
  theme: ThemeId;
  language: Language;
  selectedYear: number;
  /** 0 = January. */
  selectedMonth: number;
  notification: AppNotification | null;
  isNotificationClosing: boolean;
  isTransactionSuccessOpen: boolean;
  successModalMessage: string | null;
  isMonthModalOpen: boolean;
  isOperationsDetailOpen: boolean;
  isCategoriesDetailOpen: boolean;
  isGoalsDetailOpen: boolean;
  updateInfo: UpdateInfo | null;
  isCheckingUpdate: boolean;
}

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

export interface AppOperations {
  // Account and loading
  setCurrentUser(user: User | null): Promise<void>;
  logoutGoogle(): Promise<void>;
  syncData(): Promise<void>;
  setLoadingStage(stage: LoadingStage): void;
  /** Covers the work with the loading screen; the screen always fades out, and a failure of the work reaches the caller. */
  runWithLoadingTransition<T>(work: () => Promise<T>): Promise<T>;

  // Data operations: each resolves once the document is written, and rejects with the write's error.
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
  clearProfileData(): Promise<void>;

  // Currency and PIN
  completeCurrencySetup(code: CurrencyCode): Promise<void>;
  updateAccountCurrency(code: CurrencyCode): Promise<void>;
  unlockApp(pin: string): Promise<boolean>;
  updatePinCode(pin: string | null): Promise<void>;

  // Appearance and text
  setTheme(theme: ThemeId): void;
  setLanguage(language: Language): void;
  t(key: string, params?: TextParams): string;

  // Notifications and overlays
  showNotification(text: string, type?: NotificationType, durationMs?: number): void;
  hideNotification(): void;
  showTransactionSuccess(message?: string | null): void;
  hideTransactionSuccess(): void;
  openMonthModal(): void;
  closeMonthModal(): void;
  openOperationsDetail(): void;
  openCategoriesDetail(): void;
  openGoalsDetail(): void;
  closeOperationsDetail(): void;
  closeCategoriesDetail(): void;
  closeGoalsDetail(): void;

  // Month selection
  prevMonth(): void;
  nextMonth(): void;
  setTodayMonth(): void;
  setSelectedYear(year: number): void;
  setSelectedMonth(month: number): void;

  // Update check
  checkForUpdates(manual: boolean): Promise<void>;
  dismissUpdateModal(): void;
}

/** One snapshot of the store: replaced whole on every change, so views compare by identity. */
export type AppState = AppStateMembers & AppDerived & AppOperations;

/** The framework-free store behind the React binding. */
export interface AppStore {
  getState(): AppState;
  /** Calls the listener after every change of the snapshot; returns the unsubscribe. */
  subscribe(listener: () => void): () => void;
  /**
   * Runs the start-up sequence (once per store) and attaches the timers and window
   * listeners; the returned function detaches them again.
   */
  start(): () => void;
}
