// The palettes and shared classes come first so every view's own sheet can build on them.
import "../ui/themes.css";
import "../ui/shared.css";
import { useEffect, useState } from "react";
import { AppProvider } from "../binding/AppContext";
import { startWindowDrag } from "../host/bridge";
import { installPageInputRules } from "./shell/inputRules";
import { RootAppearance } from "./shell/RootAppearance";
import { Shell } from "./shell/Shell";
import { createAppStore } from "../store/store";
import type { AppStore } from "../store/types";

/** The whole page: one store (made here when not given) and the shell that draws every screen from it. */
export function App({ store }: { store?: AppStore }) {
  const [appStore] = useState<AppStore>(() => store ?? createAppStore());
  useEffect(() => installPageInputRules(document, () => void startWindowDrag()), []);
  return (
    <AppProvider store={appStore}>
      <RootAppearance />
      <Shell />
    </AppProvider>
  );
}
