import { useEffect, useRef, useState } from "react";
import { useApp } from "../../app/AppContext";
import { FrameCard } from "../../ui/FrameCard";
import { useT } from "../../ui/LanguageContext";
import "./SignInView.css";

const SUCCESS_HOLD_MS = 200;
const SUCCESS_FADE_MS = 350;
const FAILURE_FADE_MS = 300;

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** The only screen while nobody is signed in: one button that signs in through the browser. */
export function SignInView() {
  const signIn = useApp((state) => state.signIn);
  const setLoadingStage = useApp((state) => state.setLoadingStage);
  const showNotification = useApp((state) => state.showNotification);
  const t = useT();
  const [busy, setBusy] = useState(false);
  const running = useRef<AbortController | null>(null);

  useEffect(() => () => running.current?.abort(), []);

  const start = async () => {
    if (running.current) return;
    const controller = new AbortController();
    running.current = controller;
    setBusy(true);
    try {
      const outcome = await signIn(controller.signal);
      if (outcome.ok) {
        await wait(SUCCESS_HOLD_MS);
        setLoadingStage("fade-out");
        await wait(SUCCESS_FADE_MS);
        setLoadingStage("idle");
        return;
      }
      setLoadingStage("fade-out");
      await wait(FAILURE_FADE_MS);
      setLoadingStage("idle");
      if (!outcome.canceled) showNotification(outcome.message, "error");
    } finally {
      running.current = null;
      setBusy(false);
    }
  };

  return (
    <FrameCard icon="login" title={t("signin.welcome")} text={t("signin.prompt")}>
      <button
        type="button"
        className="sign-in-button"
        disabled={busy}
        data-testid="sign-in-button"
        onClick={() => void start()}
      >
        <GoogleLogo />
        <span>{t("signin.button")}</span>
      </button>
    </FrameCard>
  );
}

function GoogleLogo() {
  return (
    <svg className="sign-in-logo" viewBox="0 0 48 48" width="18" height="18" aria-hidden="true">
      <path
        fill="#FFC107"
        d="M43.6 20.1H42V20H24v8h11.3c-1.6 4.7-6.1 8-11.3 8-6.6 0-12-5.4-12-12s5.4-12 12-12c3.1 0 5.8 1.2 8 3l5.7-5.7C34 6.1 29.3 4 24 4 13 4 4 13 4 24s9 20 20 20 20-9 20-20c0-1.3-.1-2.6-.4-3.9z"
      />
      <path
        fill="#FF3D00"
        d="M6.3 14.7l6.6 4.8C14.7 15.1 19 12 24 12c3.1 0 5.8 1.2 8 3l5.7-5.7C34 6.1 29.3 4 24 4 16.3 4 9.7 8.3 6.3 14.7z"
      />
      <path
        fill="#4CAF50"
        d="M24 44c5.2 0 9.9-2 13.4-5.2l-6.2-5.2c-2 1.5-4.5 2.4-7.2 2.4-5.2 0-9.6-3.3-11.3-7.9l-6.5 5C9.5 39.6 16.2 44 24 44z"
      />
      <path
        fill="#1976D2"
        d="M43.6 20.1H42V20H24v8h11.3c-.8 2.2-2.2 4.2-4.1 5.6l6.2 5.2C37 39.2 44 34 44 24c0-1.3-.1-2.6-.4-3.9z"
      />
    </svg>
  );
}
