import { useLayoutEffect } from "react";
import { useApp } from "../../binding/AppContext";

/** Shows the store's look on the page: the root's data attributes select the palette and borders in ui/themes.css. */
export function RootAppearance() {
  const theme = useApp((state) => state.theme);
  const solidBorders = useApp((state) => state.solidBorders);
  useLayoutEffect(() => {
    const root = document.documentElement;
    root.setAttribute("data-theme", theme);
    root.setAttribute("data-borders", solidBorders ? "solid" : "none");
  }, [theme, solidBorders]);
  return null;
}
