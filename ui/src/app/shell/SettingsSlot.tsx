import { lazy, Suspense, useEffect, useState } from "react";
import { openAccountPage } from "../../cloud/session";
import { serviceBaseUrl } from "../../cloud/config";
import { displayHost } from "./Footer";
import { PinLayer } from "./PinLayer";

// The settings page is no part of the first screen: it loads on its own, once the page is idle or first shown.
const loadSettingsPage = () => import("../../features/settings/SettingsPage");
const SettingsPage = lazy(loadSettingsPage);
const PRELOAD_AFTER_MS = 2000;

const openAccount = () => void openAccountPage();

export function SettingsSlot({ active }: { active: boolean }) {
  const [wanted, setWanted] = useState(active);
  useEffect(() => {
    if (active) setWanted(true);
  }, [active]);
  useEffect(() => {
    const preload = setTimeout(() => setWanted(true), PRELOAD_AFTER_MS);
    return () => clearTimeout(preload);
  }, []);
  if (!wanted) return null;
  return (
    <Suspense fallback={null}>
      <SettingsPage PinScreen={PinLayer} openAccountPage={openAccount} serviceHost={displayHost(serviceBaseUrl())} />
    </Suspense>
  );
}
