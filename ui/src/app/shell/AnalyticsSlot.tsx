import { lazy, Suspense, useEffect, useState } from "react";

// The analytics page is not part of the first screen: its code is fetched once the first screen is idle (or
// when first opened), and it is drawn from its first showing on.
const loadStatistics = () => import("../../features/statistics/StatisticsPage");
const StatisticsPage = lazy(loadStatistics);
const IDLE_FALLBACK_MS = 2000;

function whenIdle(work: () => void): () => void {
  if (typeof window.requestIdleCallback === "function") {
    const handle = window.requestIdleCallback(work);
    return () => window.cancelIdleCallback(handle);
  }
  const handle = setTimeout(work, IDLE_FALLBACK_MS);
  return () => clearTimeout(handle);
}

export function AnalyticsSlot({ active }: { active: boolean }) {
  const [shown, setShown] = useState(active);
  if (active && !shown) setShown(true);
  useEffect(() => whenIdle(() => void loadStatistics()), []);
  return shown ? (
    <Suspense fallback={null}>
      <StatisticsPage />
    </Suspense>
  ) : null;
}
