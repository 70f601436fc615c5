import { useCallback, useState } from "react";
import { SignInView } from "../../features/signin/SignInView";
import type { User } from "../../cloud/session";
import { PlannedReminder } from "../../features/planning/PlannedReminder";
import { useApp } from "../AppContext";
import { AnimatedBackground } from "../../ui/AnimatedBackground";
import { CurrencySetup } from "./CurrencySetup";
import { Footer } from "./Footer";
import { dragRegion } from "./inputRules";
import { LoadingScreen } from "./LoadingScreen";
import { MainShell } from "./MainShell";
import { MonthPicker } from "./MonthPicker";
import type { PageId } from "./pages";
import { TitleBar } from "./TitleBar";
import { Toast } from "./Toast";
import { useDailyReminder } from "./useDailyReminder";
import "./shell.css";

/** Chooses the screen that fills the window and mounts the overlays above it. */
export function Shell() {
  const reminder = useDailyReminder();
  // Lives here, above the screens, so signing out and in again keeps the page.
  const [activePage, setActivePage] = useState<PageId>("home");

  return (
    <>
      <CurrentScreen activePage={activePage} onChoosePage={setActivePage} />
      <MonthPicker />
      <Toast />
      <PlannedReminder open={reminder.open} items={reminder.items} onClose={reminder.close} />
      <LoadingScreen />
    </>
  );
}

function CurrentScreen({ activePage, onChoosePage }: { activePage: PageId; onChoosePage: (page: PageId) => void }) {
  const app = useApp();
  const { currentUser, isCurrencyConfigured, isLocked, setCurrentUser, syncData, showNotification } = app;

  const onLoginSuccess = useCallback(
    async (user: User) => {
      await setCurrentUser(user);
      await syncData();
    },
    [setCurrentUser, syncData],
  );
  const choosePage = useCallback(
    (page: PageId) => {
      if (app.isOperationsDetailOpen) app.closeOperationsDetail();
      if (app.isCategoriesDetailOpen) app.closeCategoriesDetail();
      if (app.isGoalsDetailOpen) app.closeGoalsDetail();
      onChoosePage(page);
    },
    [app, onChoosePage],
  );

  if (!currentUser) return <SignInView onLoginSuccess={onLoginSuccess} showNotification={showNotification} />;
  if (!isCurrencyConfigured) return <CurrencySetup />;
  if (isLocked) return <LockedFrame />;
  return <MainShell activePage={activePage} onChoosePage={choosePage} />;
}

/** A locked account never sees its pages: only the window frame stays until it is unlocked. */
function LockedFrame() {
  return (
    <div className="frame-screen" {...dragRegion} data-testid="locked-frame">
      <AnimatedBackground />
      <TitleBar />
      <div className="frame-screen-center" {...dragRegion} />
      <Footer />
    </div>
  );
}
