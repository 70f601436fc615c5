import { useEffect, useState, type CSSProperties } from "react";
import { useApp } from "../../binding/AppContext";
import { useT } from "../../ui/LanguageContext";
import { START_SPINNER_DELAY_MS } from "../../store/loading";
import type { LoadingStage } from "../../store/types";

/** Full-window cover with a spinner while the store's loading stage is not "idle". */
export function LoadingScreen() {
  const loadingStage = useApp((state) => state.loadingStage);
  const isSigningIn = useApp((state) => state.isSigningIn);
  // The cover that is up from the page's first frame appears at once; later ones fade in.
  const [pageStarted, setPageStarted] = useState(false);
  useEffect(() => {
    if (loadingStage === "idle") setPageStarted(true);
  }, [loadingStage]);
  if (loadingStage === "idle") return null;
  return <LoadingCover stage={loadingStage} fadeInOnMount={pageStarted} canCancelSignIn={isSigningIn} />;
}

interface LoadingCoverProps {
  stage: Exclude<LoadingStage, "idle">;
  fadeInOnMount: boolean;
  canCancelSignIn: boolean;
}

function LoadingCover({ stage, fadeInOnMount, canCancelSignIn }: LoadingCoverProps) {
  const [mountedVisible] = useState(stage === "visible");
  const animateIn = fadeInOnMount && mountedVisible && stage === "visible" ? " animate-in" : "";
  // Only the start-up cover holds its spinner back.
  const atStart = !fadeInOnMount;
  const spinnerDelay = atStart ? ({ "--spinner-delay": `${START_SPINNER_DELAY_MS}ms` } as CSSProperties) : undefined;
  return (
    <div
      className={`app-loading-screen ${stage}${animateIn}${atStart ? " at-start" : ""}`}
      style={spinnerDelay}
      data-testid="loading-screen"
      aria-busy="true"
    >
      <div className="app-spinner" />
      {canCancelSignIn && <CancelSignIn />}
    </div>
  );
}

/** The browser sign-in waits for the user; this is the way back when they gave up on it there. */
function CancelSignIn() {
  const cancelSignIn = useApp((state) => state.cancelSignIn);
  const t = useT();
  return (
    <button type="button" className="app-loading-cancel" data-testid="sign-in-cancel" onClick={cancelSignIn}>
      {t("signin.cancel")}
    </button>
  );
}
