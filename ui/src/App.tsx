// The palettes and shared classes come first so every view's own sheet can build on them.
import "./core/themes.css";
import "./core/ui/shared.css";
import { useEffect } from "react";
import { AppProvider } from "./core/AppContext";
import { startWindowDrag } from "./core/bridge";
import { installPageInputRules } from "./core/shell/inputRules";
import { Shell } from "./core/shell/Shell";

/** The whole page: one store and the shell that draws every screen from it. */
export function App() {
  useEffect(() => installPageInputRules(document, () => void startWindowDrag()), []);
  return (
    <AppProvider>
      <Shell />
    </AppProvider>
  );
}
