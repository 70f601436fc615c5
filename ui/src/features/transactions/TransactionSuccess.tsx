import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { Icon } from "../../ui/Icon";
import { useT } from "../../ui/LanguageContext";
import { createBurst, drawBurst, stepBurst } from "./confetti";

const SHOWN_MS = 3500;
const FADE_MS = 300;
const DISMISS_KEYS = new Set(["Escape", "Enter", " "]);

export interface TransactionSuccessProps {
  /** None means the default text. */
  message: string | null;
  /** Reported after the fade. */
  onClose: () => void;
}

/** A full-window confirmation with a burst of confetti; it leaves by itself or at a click or key. */
export function TransactionSuccess({ message, onClose }: TransactionSuccessProps) {
  const t = useT();
  const [leaving, setLeaving] = useState(false);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  useEffect(() => {
    if (leaving) {
      const done = setTimeout(() => onCloseRef.current(), FADE_MS);
      return () => clearTimeout(done);
    }
    const leave = () => setLeaving(true);
    const timer = setTimeout(leave, SHOWN_MS);
    const onKeyDown = (event: KeyboardEvent) => {
      if (!DISMISS_KEYS.has(event.key)) return;
      event.preventDefault();
      leave();
    };
    document.addEventListener("keydown", onKeyDown);
    return () => {
      clearTimeout(timer);
      document.removeEventListener("keydown", onKeyDown);
    };
  }, [leaving]);

  return createPortal(
    <div
      className={`tx-success${leaving ? " leaving" : ""}`}
      role="status"
      aria-live="polite"
      data-testid="tx-success"
      onClick={() => setLeaving(true)}
    >
      <ConfettiCanvas />
      <div className="tx-success-text">
        <Icon name="check_circle" size={52} color="#4ADE80" />
        <span className="tx-success-message">{message ?? t("tx.successAdded")}</span>
        <span className="tx-success-hint">{t("tx.clickToDismiss")}</span>
      </div>
    </div>,
    document.body,
  );
}

function ConfettiCanvas() {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const canvas = canvasRef.current;
    const context = canvas?.getContext("2d");
    if (!canvas || !context) return;
    const fit = () => {
      canvas.width = window.innerWidth;
      canvas.height = window.innerHeight;
    };
    fit();
    window.addEventListener("resize", fit);
    const particles = createBurst(canvas.width, canvas.height);
    let frame = requestAnimationFrame(function draw() {
      const visible = stepBurst(particles);
      context.clearRect(0, 0, canvas.width, canvas.height);
      drawBurst(context, particles);
      if (visible > 0) frame = requestAnimationFrame(draw);
    });
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener("resize", fit);
    };
  }, []);
  return <canvas ref={canvasRef} className="tx-success-canvas" aria-hidden="true" />;
}
