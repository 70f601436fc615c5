import type { ReactNode } from "react";
import { AnimatedBackground } from "../../ui/AnimatedBackground";
import { Icon } from "../../ui/Icon";
import { Footer } from "./Footer";
import { dragRegion } from "./inputRules";
import { TitleBar } from "./TitleBar";

export interface FrameScreenProps {
  testId: string;
  icon: string;
  title: string;
  text: string;
  withFooter?: boolean;
  children: ReactNode;
}

/** A full-window screen before the main shell: one card over the animated background. */
export function FrameScreen({ testId, icon, title, text, withFooter = false, children }: FrameScreenProps) {
  return (
    <div className="frame-screen" {...dragRegion} data-testid={testId}>
      <AnimatedBackground />
      <TitleBar />
      <div className="frame-screen-center" {...dragRegion}>
        <div className="frame-card">
          <div className="frame-card-header">
            <span className="icon-tile">
              <Icon name={icon} color="var(--accent-primary)" />
            </span>
            <span className="block-title">{title}</span>
          </div>
          <p className="frame-card-text">{text}</p>
          {children}
        </div>
      </div>
      {withFooter && <Footer />}
    </div>
  );
}
