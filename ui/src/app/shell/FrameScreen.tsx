import type { ReactNode } from "react";
import { AnimatedBackground } from "../../ui/AnimatedBackground";
import { Footer } from "./Footer";
import { dragRegion } from "./inputRules";
import { TitleBar } from "./TitleBar";

export interface FrameScreenProps {
  testId: string;
  withFooter?: boolean;
  /** The screen's card, centred over the animated background. */
  children?: ReactNode;
}

/** A full-window screen before the main shell: the window frame around one centred card. */
export function FrameScreen({ testId, withFooter = false, children }: FrameScreenProps) {
  return (
    <div className="frame-screen" {...dragRegion} data-testid={testId}>
      <AnimatedBackground />
      <TitleBar />
      <div className="frame-screen-center" {...dragRegion}>
        {children}
      </div>
      {withFooter && <Footer />}
    </div>
  );
}
