import { createRoot } from "react-dom/client";
import "../ui/fonts.css";
import { App } from "./App";

// Start-up marks (zembra:*) let a profile of a start read where its time went.
performance.mark("zembra:page-script");
createRoot(document.getElementById("root")!).render(<App />);
