import { lazy, Suspense } from "react";
import { PlannedReminder } from "../../features/planning/PlannedReminder";
import { SignInView } from "../../features/signin/SignInView";
import { TransactionDialogs } from "../../features/transactions/TransactionDialogs";
import { CategoryDialogs } from "../../features/categories/CategoryDialogs";
import { GoalDialogs } from "../../features/goals/GoalDialogs";
import { useApp } from "../../binding/AppContext";
import { CurrencySetup } from "./CurrencySetup";
import { FrameScreen } from "./FrameScreen";
import { LoadingScreen } from "./LoadingScreen";
import { MainShell } from "./MainShell";
import { MonthPicker } from "./MonthPicker";
import { PinLayer } from "./PinLayer";
import { Toast } from "./Toast";
import { StatementImportLayer } from "./StatementImportLayer";
import { UpdateLayer } from "./UpdateLayer";
import { useDailyReminder } from "./useDailyReminder";
import "./shell.css";

// Met only when an account's document cannot be used: loaded then, never with the first screen.
const DocumentTroubleScreen = lazy(() => import("./DocumentTroubleScreen").then((module) => ({ default: module.DocumentTroubleScreen })));

/** Chooses the screen that fills the window and mounts the overlays above it. */
export function Shell() {
  const reminder = useDailyReminder();
  return (
    <>
      <CurrentScreen />
      <MonthPicker />
      <TransactionDialogs />
      <CategoryDialogs />
      <GoalDialogs />
      <StatementImportLayer />
      <UpdateLayer />
      <Toast />
      <PlannedReminder open={reminder.open} items={reminder.items} onClose={reminder.close} />
      <LoadingScreen />
    </>
  );
}

function CurrentScreen() {
  const signedIn = useApp((state) => state.currentUser !== null);
  const isCurrencyConfigured = useApp((state) => state.isCurrencyConfigured);
  const isLocked = useApp((state) => state.isLocked);
  const inTrouble = useApp((state) => state.documentTrouble !== null);

  if (!signedIn) {
    return (
      <FrameScreen testId="sign-in-view" withFooter>
        <SignInView />
      </FrameScreen>
    );
  }
  if (inTrouble) {
    return (
      <Suspense fallback={null}>
        <DocumentTroubleScreen />
      </Suspense>
    );
  }
  if (!isCurrencyConfigured) return <CurrencySetup />;
  // A locked account never sees its pages, only the PIN screen, until it is unlocked.
  if (isLocked) return <PinLayer mode="unlock" />;
  return <MainShell />;
}
