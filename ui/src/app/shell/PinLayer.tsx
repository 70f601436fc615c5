import { lazy, Suspense } from "react";
import type { PinMode } from "../../model/rules/pinEntry";
import { Footer } from "./Footer";
import { FrameScreen } from "./FrameScreen";
import { TitleBar } from "./TitleBar";

// Only a locked start or the settings page needs the PIN screen: it loads apart from the first screen.
const PinScreen = lazy(() => import("../../features/pin/PinScreen"));

export interface PinLayerProps {
  mode: PinMode;
  onSuccess?: (message: string) => void;
  onCancel?: () => void;
}

/** The PIN screen in the window frame; a locked window shows only the frame while the screen loads. */
export function PinLayer(props: PinLayerProps) {
  const waiting = props.mode === "unlock" ? <FrameScreen testId="locked-frame" withFooter /> : null;
  return (
    <Suspense fallback={waiting}>
      <PinScreen {...props} titleBar={<TitleBar />} footer={<Footer />} />
    </Suspense>
  );
}
