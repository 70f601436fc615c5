import { useState } from "react";
import { useApp } from "../../binding/AppContext";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { FrameCard } from "../../ui/FrameCard";
import { Icon } from "../../ui/Icon";
import { useT } from "../../ui/LanguageContext";
import { FrameScreen } from "./FrameScreen";
import "./documentTrouble.css";

/**
 * The account's document could not be used: what failed, where the file and its copy are, and the two ways on.
 * Nothing is saved or synced while it shows.
 */
export function DocumentTroubleScreen() {
  const trouble = useApp((state) => state.documentTrouble);
  const retryDocument = useApp((state) => state.retryDocument);
  const startEmptyDocument = useApp((state) => state.startEmptyDocument);
  const showNotification = useApp((state) => state.showNotification);
  const t = useT();
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);
  if (!trouble) return null;

  const run = async (action: () => Promise<boolean>) => {
    setBusy(true);
    try {
      if (!(await action())) showNotification(t("document.startEmptyFailed"), "error");
    } catch (error) {
      console.error("The account's document is still in trouble:", error);
      showNotification(t("document.reason.failed"), "error");
    } finally {
      setBusy(false);
    }
  };

  return (
    <FrameScreen testId="document-trouble">
      <FrameCard icon="report" title={t("document.troubleTitle")} text={t(`document.reason.${trouble.reason}`)}>
        <p className="frame-card-text">{t("document.untouched")}</p>
        <dl className="document-trouble-paths">
          {trouble.file !== null && (
            <>
              <dt>{t("document.fileLabel")}</dt>
              <dd data-testid="document-trouble-file">{trouble.file}</dd>
            </>
          )}
          <dt>{t("document.copyLabel")}</dt>
          <dd data-testid="document-trouble-copy">{trouble.copy ?? t("document.noCopy")}</dd>
        </dl>
        <button
          type="button"
          className="frame-card-primary"
          disabled={busy}
          data-testid="document-trouble-retry"
          onClick={() => void run(async () => (await retryDocument(), true))}
        >
          <Icon name="refresh" size={18} />
          <span>{t("document.retry")}</span>
        </button>
        <button
          type="button"
          className="document-trouble-secondary"
          disabled={busy}
          data-testid="document-trouble-start-empty"
          onClick={() => setConfirming(true)}
        >
          {t("document.startEmpty")}
        </button>
      </FrameCard>
      <ConfirmDialog
        open={confirming}
        title={t("document.startEmpty")}
        message={t("document.startEmptyConfirm")}
        confirmText={t("document.startEmpty")}
        onConfirm={() => {
          setConfirming(false);
          void run(startEmptyDocument);
        }}
        onClose={() => setConfirming(false)}
      />
    </FrameScreen>
  );
}
