import { createRoot } from "react-dom/client";
import "../ui/fonts.css";
import { App } from "./App";
import { createAppStore } from "../store/store";

// Start-up marks (zembra:*) let a profile of a start read where its time went.
performance.mark("zembra:page-script");
const store = createAppStore();
// The stored account's document is asked for before the first drawing, so reading it overlaps the drawing.
store.bootstrap();
createRoot(document.getElementById("root")!).render(<App store={store} />);
