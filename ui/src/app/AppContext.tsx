import { createContext, useContext, useEffect, useState, useSyncExternalStore, type ReactNode } from "react";
import { createAppStore } from "../store/store";
import type { AppState, AppStore } from "../store/types";

const AppStoreContext = createContext<AppStore | null>(null);

export interface AppProviderProps {
  /** The store to provide; one wired to the real host, storage and service is made when absent. */
  store?: AppStore;
  children?: ReactNode;
}

export function AppProvider({ store, children }: AppProviderProps) {
  const [appStore] = useState<AppStore>(() => store ?? createAppStore());
  useEffect(() => appStore.start(), [appStore]);
  return <AppStoreContext.Provider value={appStore}>{children}</AppStoreContext.Provider>;
}

/** The current application state; re-renders the caller whenever the store changes. */
export function useApp(): AppState {
  const store = useContext(AppStoreContext);
  if (!store) throw new Error("useApp must be used within an AppProvider");
  return useSyncExternalStore(store.subscribe, store.getState, store.getState);
}
