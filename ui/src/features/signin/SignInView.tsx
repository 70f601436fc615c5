import { useEffect, useRef, useState } from "react";
import { useApp } from "../../binding/AppContext";
import { FrameCard } from "../../ui/FrameCard";
import { Icon } from "../../ui/Icon";
import { useT } from "../../ui/LanguageContext";
import "./SignInView.css";

const SUCCESS_HOLD_MS = 200;
const SUCCESS_FADE_MS = 350;
const FAILURE_FADE_MS = 300;
const APP_ICON_URL = `${import.meta.env.BASE_URL}icon.png`;

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Whom the button names: the service's own accounts, or the one provider it signs in with instead. */
type ButtonLabel = { provider: null } | { provider: string };

/** The only screen while nobody is signed in: one button that signs in through the browser. */
export function SignInView() {
  const signIn = useApp((state) => state.signIn);
  const signInMethods = useApp((state) => state.signInMethods);
  const setLoadingStage = useApp((state) => state.setLoadingStage);
  const showNotification = useApp((state) => state.showNotification);
  const t = useT();
  const [busy, setBusy] = useState(false);
  // Until the service answers, the button names its own accounts, which every service offers by default.
  const [label, setLabel] = useState<ButtonLabel>({ provider: null });
  const running = useRef<AbortController | null>(null);

  useEffect(() => () => running.current?.abort(), []);

  useEffect(() => {
    let current = true;
    void signInMethods().then((methods) => {
      const only = !methods.ownAccounts && methods.providers.length === 1 ? methods.providers[0] : undefined;
      if (current) setLabel({ provider: only?.name ?? null });
    });
    return () => {
      current = false;
    };
  }, [signInMethods]);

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
      <button type="button" className="sign-in-button" disabled={busy} data-testid="sign-in-button" onClick={() => void start()}>
        {label.provider === null ? (
          <img className="sign-in-logo" src={APP_ICON_URL} width={18} height={18} alt="" aria-hidden="true" />
        ) : (
          <Icon name="key" size={18} className="sign-in-logo" />
        )}
        <span>{label.provider === null ? t("signin.button") : t("signin.buttonWith", { provider: label.provider })}</span>
      </button>
    </FrameCard>
  );
}
