import { useEffect, useRef, useState } from "react";
import { useApp, useAppStore } from "../../binding/AppContext";
import { failureCodeOf } from "../../store/failures";
import type { UpdateInfo } from "../../store/types";
import { Icon } from "../../ui/Icon";
import { useT } from "../../ui/LanguageContext";
import { barWidthPercent, offeredSizeMb, progressFigures } from "./updateFigures";
import "./update.css";

export const CLOSING_MS = 250;
/** Time for the success notice to be read before the window makes way for the installer. */
export const WINDOW_CLOSE_DELAY_MS = 1500;

interface Download {
  active: boolean;
  progress: number;
  text: string;
}

const idle: Download = { active: false, progress: 0, text: "" };

/**
 * The offer of a newer version, over every screen while the store holds one. Update has the host download,
 * check and start the installer, then closes the window; a mandatory update offers no Later.
 */
export default function UpdateDialog() {
  const t = useT();
  const store = useAppStore();
  const language = useApp((state) => state.language);
  const updateInfo = useApp((state) => state.updateInfo);
  // The offer stays on screen while the dialog closes after the store has let go of it.
  const [shownInfo, setShownInfo] = useState<UpdateInfo | null>(updateInfo);
  const [closing, setClosing] = useState(false);
  const closingRef = useRef(false);
  const [download, setDownload] = useState<Download>(idle);
  const downloading = useRef(false);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    clearTimeout(closeTimer.current);
    if (updateInfo) {
      setShownInfo(updateInfo);
      closingRef.current = false;
      setClosing(false);
      setDownload(idle);
      downloading.current = false;
    } else if (!closingRef.current) {
      // Let go of by the store while shown: close as the buttons do.
      closingRef.current = true;
      setClosing(true);
      closeTimer.current = setTimeout(() => setShownInfo(null), CLOSING_MS);
    }
  }, [updateInfo]);

  useEffect(() => () => clearTimeout(closeTimer.current), []);

  useEffect(() => {
    if (!updateInfo) return;
    return store.getState().watchUpdateProgress((report) => {
      const figures = progressFigures(report, updateInfo);
      setDownload({ active: downloading.current, progress: report.progress, text: t("update.progress", { ...figures }) });
    });
  }, [store, updateInfo, language, t]);

  if (!shownInfo) return null;

  const close = () => {
    if (downloading.current || closingRef.current) return;
    closingRef.current = true;
    setClosing(true);
    closeTimer.current = setTimeout(() => {
      setShownInfo(null);
      store.getState().dismissUpdateModal();
    }, CLOSING_MS);
  };

  const install = async () => {
    if (downloading.current) return;
    downloading.current = true;
    setDownload({ active: true, progress: 0, text: t("update.connecting") });
    const state = store.getState();
    try {
      await state.installUpdate(shownInfo);
      state.showNotification(t("update.launched"), "success");
      setTimeout(() => void store.getState().closeWindowForUpdate(), WINDOW_CLOSE_DELAY_MS);
    } catch (error) {
      console.error("Update download error:", error);
      downloading.current = false;
      setDownload((current) => ({ ...current, active: false }));
      // A refused installer says so: the one failure the user should not simply try again.
      state.showFailure(error, failureCodeOf(error) === "refused" ? "update.refused" : "update.downloadFailed");
    }
  };

  const mandatory = shownInfo.mandatory === true;
  const phase = closing ? "exiting" : "entering";
  const percent = Math.round(download.progress * 100);
  return (
    <div
      className={`modal-overlay update-overlay modal-overlay-${phase}`}
      data-testid="update-dialog"
      onClick={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div role="dialog" aria-modal="true" aria-label={t("update.title")} className={`update-card modal-card-${phase}`}>
        <div className="update-row update-header">
          <span className="icon-tile">
            <Icon name="system_update" size={20} color="var(--accent-primary)" />
          </span>
          <span className="update-title">{t("update.title")}</span>
          {!download.active && !mandatory && (
            <button type="button" className="icon-btn" aria-label={t("update.close")} onClick={close}>
              <Icon name="close" size={20} color="var(--accent-coral)" />
            </button>
          )}
        </div>
        <div className="edge-divider" />
        <div className="update-row update-fact">
          <span>{t("update.currentVersion")}</span>
          <span className="update-value" style={{ color: "var(--text-muted)" }}>
            v{shownInfo.currentVersion}
          </span>
        </div>
        <div className="update-row update-fact">
          <span>{t("update.newVersion")}</span>
          <span className="update-value" style={{ color: "var(--accent-green)" }}>
            v{shownInfo.latestVersion}
          </span>
        </div>
        <div className="update-row update-fact">
          <span>{t("update.size")}</span>
          <span className="update-value">{offeredSizeMb(shownInfo)} MB</span>
        </div>
        {download.active && (
          <div className="update-progress" data-testid="update-progress">
            <div className="update-progress-texts">
              <span>{download.text || t("update.downloadingUpdate")}</span>
              <span style={{ color: "var(--accent-primary)" }}>{percent}%</span>
            </div>
            <div className="update-bar">
              <div
                className="update-bar-fill progress-stripes progress-blade-sheen"
                style={{ width: `${barWidthPercent(download.progress)}%` }}
              />
            </div>
          </div>
        )}
        <div className="edge-divider" />
        <div className="update-row update-actions">
          {!mandatory && (
            <button type="button" className="block-btn" disabled={download.active} onClick={close}>
              <Icon name="schedule" size={18} color="var(--accent-yellow)" />
              {t("update.later")}
            </button>
          )}
          <button type="button" className="block-btn update-primary" disabled={download.active} onClick={() => void install()}>
            {download.active ? <span className="update-spinner" aria-hidden="true" /> : <Icon name="download" size={18} />}
            {download.active ? t("update.installing") : t("update.install")}
          </button>
        </div>
      </div>
    </div>
  );
}
