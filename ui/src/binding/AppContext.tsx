// The React binding of the store: one store per page, read through selectors so a component
// re-renders only when what it selected changes.

import { createContext, useContext, useEffect, useRef, useSyncExternalStore, type ReactNode } from "react";
import type { AppState, AppStore } from "../store/types";
import { setDefaultCurrency } from "../ui/format";
import { LanguageProvider } from "../ui/LanguageContext";

const AppStoreContext = createContext<AppStore | null>(null);

export interface AppProviderProps {
  store: AppStore;
  children?: ReactNode;
}

export function AppProvider({ store, children }: AppProviderProps) {
  useEffect(() => store.start(), [store]);
  return (
    <AppStoreContext.Provider value={store}>
      <DocumentCurrency />
      <ProvidedLanguage>{children}</ProvidedLanguage>
    </AppStoreContext.Provider>
  );
}

/** The formatter's default currency follows the open document's. */
function DocumentCurrency() {
  const currency = useApp((state) => state.currency);
  // Set during render so the first frame already formats in the document's currency.
  const applied = useRef<string | null>(null);
  if (currency !== undefined && applied.current !== currency) {
    applied.current = currency;
    setDefaultCurrency(currency);
  }
  return null;
}

function ProvidedLanguage({ children }: { children?: ReactNode }) {
  const language = useApp((state) => state.language);
  return <LanguageProvider language={language ?? "en"}>{children}</LanguageProvider>;
}

/** The store itself, for code that calls operations outside rendering. */
export function useAppStore(): AppStore {
  const store = useContext(AppStoreContext);
  if (!store) throw new Error("useApp must be used within an AppProvider");
  return store;
}

function shallowEqual(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null || Array.isArray(a) !== Array.isArray(b)) {
    return false;
  }
  // Item by item, never through a list of keys: a selected history of 100 000 records would cost
  // 100 000 key strings on every change.
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((item, index) => Object.is(item, b[index]));
  const keysA = Object.keys(a);
  if (keysA.length !== Object.keys(b).length) return false;
  return keysA.every((key) => Object.is((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key]));
}

/**
 * The selected part of the application state. The caller re-renders only when the selection changes:
 * a value by identity, or an object of picked members by each member's identity.
 */
export function useApp<T>(selector: (state: AppState) => T): T {
  const store = useAppStore();
  const last = useRef<{ state: AppState; selector: (state: AppState) => T; selected: T } | null>(null);
  const select = () => {
    const state = store.getState();
    if (last.current?.state === state && last.current.selector === selector) return last.current.selected;
    const selected = selector(state);
    const kept = last.current && shallowEqual(last.current.selected, selected) ? last.current.selected : selected;
    last.current = { state, selector, selected: kept };
    return kept;
  };
  return useSyncExternalStore(store.subscribe, select, select);
}
