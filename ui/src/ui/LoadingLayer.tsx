import { useEffect, useState } from "react";

const SHOWN_MS = 300;
const FADE_MS = 300;

/** Covers a freshly opened editor with the spinner for a moment, then fades away. */
export function LoadingLayer() {
  const [phase, setPhase] = useState<"shown" | "fading" | "gone">("shown");
  useEffect(() => {
    const fade = setTimeout(() => setPhase("fading"), SHOWN_MS);
    const gone = setTimeout(() => setPhase("gone"), SHOWN_MS + FADE_MS);
    return () => {
      clearTimeout(fade);
      clearTimeout(gone);
    };
  }, []);
  if (phase === "gone") return null;
  return (
    <div className={`modal-loading-overlay${phase === "fading" ? " fade-out" : ""}`} aria-hidden="true">
      <div className="app-spinner" />
    </div>
  );
}
