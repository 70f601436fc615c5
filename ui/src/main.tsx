import { createRoot } from "react-dom/client";
import "./core/fonts.css";

createRoot(document.getElementById("root")!).render(<div />);
