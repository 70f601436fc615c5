import type { TextKey } from "../../ui/i18n";
import { Icon } from "../../ui/Icon";
import { GotItActions } from "../../ui/InfoDialog";
import { useT } from "../../ui/LanguageContext";
import { Modal } from "../../ui/Modal";
import { ModalHeader } from "../../ui/ModalHeader";

export type GuideTopic = "security" | "theme" | "currency" | "language" | "data" | "updates";

interface GuideItem {
  icon: string;
  color: string;
  /** `settings.guide.<topic>.<name>Title` and `...Text`. */
  name: string;
}

const PRIMARY = "var(--accent-primary)";
const GREEN = "var(--accent-green)";
const CORAL = "var(--accent-coral)";
const CYAN = "var(--accent-cyan)";

const TOPICS: Record<GuideTopic, { icon: string; items: GuideItem[] }> = {
  security: {
    icon: "lock",
    items: [
      { icon: "lock", color: GREEN, name: "set" },
      { icon: "lock_reset", color: PRIMARY, name: "change" },
      { icon: "lock_open", color: CORAL, name: "off" },
    ],
  },
  theme: {
    icon: "palette",
    items: [
      { icon: "dark_mode", color: PRIMARY, name: "dark" },
      { icon: "light_mode", color: GREEN, name: "light" },
      { icon: "touch_app", color: CYAN, name: "quick" },
    ],
  },
  currency: {
    icon: "payments",
    items: [
      { icon: "currency_ruble", color: PRIMARY, name: "list" },
      { icon: "sync_alt", color: GREEN, name: "instant" },
    ],
  },
  language: {
    icon: "translate",
    items: [
      { icon: "translate", color: PRIMARY, name: "ru" },
      { icon: "language", color: CYAN, name: "en" },
    ],
  },
  data: {
    icon: "storage",
    items: [
      { icon: "download", color: PRIMARY, name: "export" },
      { icon: "upload", color: CYAN, name: "import" },
      { icon: "cleaning_services", color: CORAL, name: "reset" },
    ],
  },
  updates: {
    icon: "system_update",
    items: [
      { icon: "sync", color: PRIMARY, name: "auto" },
      { icon: "download", color: GREEN, name: "download" },
      { icon: "verified", color: CYAN, name: "install" },
    ],
  },
};

/** One help dialog for the six sections; it keeps showing its topic while it closes. */
export function SettingsGuide({ topic, serviceHost, onClose }: { topic: GuideTopic | null; serviceHost: string; onClose: () => void }) {
  const t = useT();
  const shown = topic ?? "security";
  const { icon, items } = TOPICS[shown] ?? TOPICS.security;
  const text = (suffix: string) => t(`settings.guide.${shown}.${suffix}` as TextKey, { host: serviceHost });
  return (
    <Modal open={topic !== null} onClose={onClose} label={text("title")} cardClassName="info-card" testId="settings-guide">
      {(close) => (
        <>
          <ModalHeader icon={icon} title={text("title")} onClose={close} />
          <div className="info-body">
            <p className="info-intro">{text("text")}</p>
            <ul className="settings-guide-items">
              {items.map((item) => (
                <li key={item.name} className="settings-guide-item">
                  <span className="settings-guide-item-head">
                    <Icon name={item.icon} color={item.color} size={18} />
                    <span className="settings-guide-item-title">{text(`${item.name}Title`)}</span>
                  </span>
                  <span className="info-feature-desc">{text(`${item.name}Text`)}</span>
                  {shown === "data" && item.name === "import" && (
                    <span className="info-feature-desc">{t("settings.guide.data.importKept")}</span>
                  )}
                </li>
              ))}
            </ul>
          </div>
          <GotItActions label={t("profiles.infoGotIt")} onClose={close} />
        </>
      )}
    </Modal>
  );
}
