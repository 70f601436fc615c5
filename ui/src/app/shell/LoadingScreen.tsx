import { useEffect, useState } from "react";
import { useApp } from "../AppContext";
import type { LoadingStage } from "../../store/types";

/** Full-window cover with a spinner while the store's loading stage is not "idle". */
export function LoadingScreen() {
  const loadingStage = useApp((state) => state.loadingStage);
  // The cover that is up from the page's first frame appears at once; later ones fade in.
  const [pageStarted, setPageStarted] = useState(false);
  useEffect(() => {
    if (loadingStage === "idle") setPageStarted(true);
  }, [loadingStage]);
  if (loadingStage === "idle") return null;
  return <LoadingCover stage={loadingStage} fadeInOnMount={pageStarted} />;
}

function LoadingCover({ stage, fadeInOnMount }: { stage: Exclude<LoadingStage, "idle">; fadeInOnMount: boolean }) {
  const [mountedVisible] = useState(stage === "visible");
  const animateIn = fadeInOnMount && mountedVisible && stage === "visible" ? " animate-in" : "";
  return (
    <div className={`app-loading-screen ${stage}${animateIn}`} data-testid="loading-screen" aria-busy="true">
      <div className="app-spinner" />
    </div>
  );
}
