import { useRef, useState, type ComponentType, type ReactNode } from "react";
import { useApp } from "../../binding/AppContext";
import { CURRENCIES, normalizeCurrency } from "../../model/rules/currency";
import { pinOf } from "../../model/rules/pin";
import type { PinMode } from "../../model/rules/pinEntry";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import type { TextKey } from "../../ui/i18n";
import { Icon } from "../../ui/Icon";
import { InfoDialog } from "../../ui/InfoDialog";
import { useT } from "../../ui/LanguageContext";
import { StatementFileButton } from "../../ui/StatementFileButton";
import { THEME_LIST } from "../../ui/theme";
import { useStoreAction } from "../../ui/useStoreAction";
import { SettingsGuide, type GuideTopic } from "./SettingsGuide";
import "./settings.css";

/** The PIN screen as the shell draws it over the window. */
export type PinScreenComponent = ComponentType<{ mode: PinMode; onSuccess: (message: string) => void; onCancel: () => void }>;

export interface SettingsPageProps {
  PinScreen: PinScreenComponent;
  /** The service's account page in the system browser: password, sign-out everywhere, deletion. */
  openAccountPage: () => void;
  /** The update service's host name, as the updates guide names it. */
  serviceHost: string;
}

const PLACEHOLDER_EMAIL = "user@example.com";
const APP_ICON_URL = `${import.meta.env.BASE_URL}icon.png`;
const LANGUAGES = [
  { id: "ru", label: "Русский" },
  { id: "en", label: "English" },
] as const;

function SettingsBlock(props: {
  icon: string;
  title: TextKey;
  onInfo: () => void;
  status?: ReactNode;
  testId: string;
  children: ReactNode;
}) {
  const t = useT();
  const title = t(props.title);
  return (
    <section className="settings-block" aria-label={title} data-testid={props.testId}>
      <div className="settings-block-header">
        <span className="icon-tile">
          <Icon name={props.icon} color="var(--accent-primary)" />
        </span>
        <h2 className="settings-block-title">
          <span>{title}</span>
          {props.status}
        </h2>
        <button type="button" className="icon-btn" aria-label={t("settings.infoButton", { section: title })} onClick={props.onInfo}>
          <Icon name="info" />
        </button>
      </div>
      <div className="edge-divider" />
      {props.children}
    </section>
  );
}

function ActionRow(props: { icon: string; iconColor?: string; label: string; danger?: boolean; children: ReactNode }) {
  return (
    <div className="settings-action-row">
      <span className={`settings-action-label${props.danger ? " danger" : ""}`}>
        <Icon name={props.icon} size={18} color={props.iconColor} />
        <span>{props.label}</span>
      </span>
      <span className="settings-action-controls">{props.children}</span>
    </div>
  );
}

/** What the page reads: a change elsewhere in the document (a new transaction) does not redraw it. */
function useSettingsState() {
  return {
    currentUser: useApp((state) => state.currentUser),
    settings: useApp((state) => state.data.settings),
    theme: useApp((state) => state.theme),
    language: useApp((state) => state.language),
    isCheckingUpdate: useApp((state) => state.isCheckingUpdate),
    showNotification: useApp((state) => state.showNotification),
    showFailure: useApp((state) => state.showFailure),
    logoutGoogle: useApp((state) => state.logoutGoogle),
    setTheme: useApp((state) => state.setTheme),
    setLanguage: useApp((state) => state.setLanguage),
    updateAccountCurrency: useApp((state) => state.updateAccountCurrency),
    checkForUpdates: useApp((state) => state.checkForUpdates),
    clearProfileData: useApp((state) => state.clearProfileData),
    backupDialogs: useApp((state) => state.backupDialogs),
    exportBackup: useApp((state) => state.exportBackup),
    importBackupFromDialog: useApp((state) => state.importBackupFromDialog),
    importBackupBytes: useApp((state) => state.importBackupBytes),
    openStatementFromDialog: useApp((state) => state.openStatementFromDialog),
    openDialog: useApp((state) => state.openDialog),
  };
}

/** The settings page: account, appearance, currency, language, PIN, updates and the account's data. */
export default function SettingsPage({ PinScreen, openAccountPage, serviceHost }: SettingsPageProps) {
  const t = useT();
  const app = useSettingsState();
  const [accountInfoOpen, setAccountInfoOpen] = useState(false);
  const [guideTopic, setGuideTopic] = useState<GuideTopic | null>(null);
  const [pinMode, setPinMode] = useState<Exclude<PinMode, "unlock"> | null>(null);
  const [resetOpen, setResetOpen] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const runAction = useStoreAction(app.showFailure);
  // A long history's backup takes seconds each way: the page says so while it runs.
  const [backupBusy, setBackupBusy] = useState<"export" | "import" | null>(null);
  const whileBusy = async (way: "export" | "import", work: () => Promise<void>) => {
    setBackupBusy(way);
    try {
      await work();
    } finally {
      setBackupBusy(null);
    }
  };

  const user = app.currentUser;
  const pinSet = pinOf(app.settings) !== null;
  const currency = normalizeCurrency(app.settings?.currency);
  const toastError = (key: TextKey) => app.showNotification(t(key), "error");

  const exportBackup = () =>
    runAction(
      () =>
        whileBusy("export", async () => {
          if ((await app.exportBackup()) === "saved") app.showNotification(t("settings.exported"));
        }),
      "settings.exportFailed",
    );

  const importWith = (read: () => ReturnType<typeof app.importBackupFromDialog>) =>
    runAction(
      () =>
        whileBusy("import", async () => {
          const outcome = await read();
          if (outcome.ok) app.showNotification(t("settings.imported"));
          else if (!outcome.canceled) toastError("settings.importFailed");
        }),
      "settings.importFailed",
    );

  const chooseImport = () => {
    if (app.backupDialogs()) void importWith(app.importBackupFromDialog);
    else fileInput.current?.click();
  };

  const onFileChosen = (input: HTMLInputElement) => {
    const file = input.files?.[0];
    // Emptied at once, so the same file can be chosen again.
    input.value = "";
    if (!file) return;
    void importWith(async () => app.importBackupBytes(new Uint8Array(await file.arrayBuffer())));
  };

  const reset = () =>
    runAction(async () => {
      await app.clearProfileData();
      app.showNotification(t("settings.resetDone"));
    }, "settings.resetFailed");

  return (
    <div className="settings-page" data-testid="settings-page">
      <SettingsBlock icon="account_circle" title="settings.block.account" onInfo={() => setAccountInfoOpen(true)} testId="settings-account">
        <div className="settings-account-row">
          <span className="settings-avatar">
            {user?.avatarUrl ? <img src={user.avatarUrl} alt={user.name || "User"} /> : <Icon name="person" />}
          </span>
          <span className="settings-account-text">
            <span className="settings-account-name">{user?.name || t("settings.googleUser")}</span>
            <span className="settings-account-email">{user?.email || PLACEHOLDER_EMAIL}</span>
          </span>
          <img className="settings-account-mark" src={APP_ICON_URL} width={16} height={16} alt="" aria-hidden="true" />
        </div>
        <div className="edge-divider" />
        <div className="settings-button-pair">
          <button type="button" className="block-btn" data-testid="settings-manage" onClick={openAccountPage}>
            <Icon name="tune" size={18} />
            {t("settings.manage")}
          </button>
          <button type="button" className="block-btn coral" data-testid="settings-logout" onClick={() => void app.logoutGoogle()}>
            <Icon name="logout" size={18} />
            {t("settings.logout")}
          </button>
        </div>
      </SettingsBlock>

      <SettingsBlock icon="palette" title="settings.block.theme" onInfo={() => setGuideTopic("theme")} testId="settings-theme">
        <div className="settings-choice-row">
          {THEME_LIST.map((theme) => (
            <button
              key={theme.id}
              type="button"
              className="settings-swatch"
              style={{ background: theme.swatchSurface }}
              aria-label={t(`settings.theme.${theme.id}`)}
              aria-pressed={app.theme === theme.id}
              data-testid={`theme-${theme.id}`}
              onClick={() => app.setTheme(theme.id)}
            >
              <span className="settings-swatch-ring" style={{ borderColor: theme.swatchAccent }}>
                {app.theme === theme.id && <span className="settings-swatch-dot" style={{ background: theme.swatchAccent }} />}
              </span>
            </button>
          ))}
        </div>
      </SettingsBlock>

      <SettingsBlock icon="payments" title="settings.block.currency" onInfo={() => setGuideTopic("currency")} testId="settings-currency">
        <div className="settings-choice-row">
          {CURRENCIES.map((entry) => (
            <button
              key={entry.code}
              type="button"
              className={`settings-currency${currency === entry.code ? " active" : ""}`}
              aria-label={`${entry.symbol} ${entry.code}`}
              aria-pressed={currency === entry.code}
              data-testid={`currency-${entry.code}`}
              onClick={() => runAction(() => app.updateAccountCurrency(entry.code), "settings.saveFailed")}
            >
              {entry.symbol}
            </button>
          ))}
        </div>
      </SettingsBlock>

      <SettingsBlock icon="translate" title="settings.block.language" onInfo={() => setGuideTopic("language")} testId="settings-language">
        <div className="settings-button-pair">
          {LANGUAGES.map((language) => (
            <button
              key={language.id}
              type="button"
              lang={language.id}
              className={`block-btn settings-language${app.language === language.id ? " active" : ""}`}
              aria-pressed={app.language === language.id}
              data-testid={`language-${language.id}`}
              onClick={() => app.setLanguage(language.id)}
            >
              {language.label}
            </button>
          ))}
        </div>
      </SettingsBlock>

      <SettingsBlock
        icon="lock"
        title="settings.block.security"
        onInfo={() => setGuideTopic("security")}
        testId="settings-security"
        status={
          <span className={`settings-pin-status${pinSet ? " on" : ""}`} data-testid="settings-pin-status">
            {t(pinSet ? "settings.pinStatusOn" : "settings.pinStatusOff")}
          </span>
        }
      >
        <ActionRow
          icon={pinSet ? "lock" : "lock_open"}
          iconColor={pinSet ? "var(--accent-green)" : "var(--text-subtle)"}
          label={t("settings.pinLabel")}
        >
          {pinSet ? (
            <>
              <button type="button" className="block-btn primary" data-testid="settings-pin-change" onClick={() => setPinMode("change")}>
                {t("settings.pinChange")}
              </button>
              <button type="button" className="block-btn coral" data-testid="settings-pin-off" onClick={() => setPinMode("disable")}>
                {t("settings.pinOff")}
              </button>
            </>
          ) : (
            <button type="button" className="block-btn primary" data-testid="settings-pin-setup" onClick={() => setPinMode("set")}>
              {t("settings.pinSetup")}
            </button>
          )}
        </ActionRow>
      </SettingsBlock>

      <SettingsBlock
        icon="system_update"
        title="settings.block.updates"
        onInfo={() => setGuideTopic("updates")}
        testId="settings-updates"
        status={<span className="settings-version">v{__APP_VERSION__}</span>}
      >
        <ActionRow icon="sync" label={t("settings.checkUpdates")}>
          <button
            type="button"
            className="block-btn primary"
            disabled={app.isCheckingUpdate}
            data-testid="settings-check-updates"
            onClick={() => void app.checkForUpdates(true)}
          >
            {t(app.isCheckingUpdate ? "settings.checking" : "settings.check")}
          </button>
        </ActionRow>
      </SettingsBlock>

      <SettingsBlock icon="storage" title="settings.block.data" onInfo={() => setGuideTopic("data")} testId="settings-data">
        <ActionRow icon="download" label={t("settings.exportLabel")}>
          <button
            type="button"
            className="block-btn primary"
            disabled={backupBusy !== null}
            data-testid="settings-export"
            onClick={() => void exportBackup()}
          >
            {t("settings.exportButton")}
          </button>
        </ActionRow>
        <ActionRow icon="upload" label={t("settings.importLabel")}>
          <button
            type="button"
            className="block-btn primary"
            disabled={backupBusy !== null}
            data-testid="settings-import"
            onClick={chooseImport}
          >
            {t("settings.importButton")}
          </button>
          <input
            ref={fileInput}
            type="file"
            accept=".json,application/json"
            hidden
            tabIndex={-1}
            aria-hidden="true"
            data-testid="settings-import-file"
            onChange={(event) => onFileChosen(event.currentTarget)}
          />
        </ActionRow>
        {backupBusy && (
          <div className="settings-backup-progress" role="status" data-testid="backup-progress">
            <span>{t(backupBusy === "export" ? "settings.exporting" : "settings.importing")}</span>
            <div className="settings-progress-track" aria-hidden="true">
              <div className="settings-progress-bar" />
            </div>
          </div>
        )}
        <ActionRow icon="upload_file" label={t("import.title")}>
          <StatementFileButton
            label={t("settings.importButton")}
            hostDialogs={app.backupDialogs()}
            pickWithHost={() => app.openStatementFromDialog(t("import.title"))}
            onChosen={(file) => app.openDialog({ kind: "statementImport", file })}
            onFailure={(error) => app.showFailure(error, "operations.openFailed")}
            className="block-btn primary"
            testId="settings-import-statement"
          />
        </ActionRow>
        <ActionRow icon="cleaning_services" iconColor="var(--accent-coral)" label={t("settings.resetLabel")} danger>
          <button type="button" className="block-btn danger" data-testid="settings-reset" onClick={() => setResetOpen(true)}>
            {t("settings.resetButton")}
          </button>
        </ActionRow>
      </SettingsBlock>

      <InfoDialog
        open={accountInfoOpen}
        onClose={() => setAccountInfoOpen(false)}
        title={t("settings.accountInfo.title")}
        intro={t("settings.accountInfo.intro")}
        gotIt={t("profiles.infoGotIt")}
        testId="settings-account-info"
        features={[
          {
            icon: "sync_alt",
            color: "var(--accent-green)",
            title: t("settings.accountInfo.syncTitle"),
            description: t("settings.accountInfo.syncText"),
          },
          {
            icon: "lock",
            color: "var(--accent-yellow)",
            title: t("settings.accountInfo.pinTitle"),
            description: t("settings.accountInfo.pinText"),
          },
          {
            icon: "payments",
            color: "var(--accent-primary)",
            title: t("settings.accountInfo.currencyTitle"),
            description: t("settings.accountInfo.currencyText"),
          },
          {
            icon: "cleaning_services",
            color: "var(--accent-coral)",
            title: t("settings.accountInfo.dataTitle"),
            description: t("settings.accountInfo.dataText"),
          },
        ]}
      />
      <SettingsGuide topic={guideTopic} serviceHost={serviceHost} onClose={() => setGuideTopic(null)} />
      <ConfirmDialog
        open={resetOpen}
        title={t("settings.resetTitle")}
        message={t("settings.resetMessage")}
        confirmText={t("settings.resetButton")}
        onConfirm={reset}
        onClose={() => setResetOpen(false)}
      />
      {pinMode && (
        <PinScreen
          key={pinMode}
          mode={pinMode}
          onCancel={() => setPinMode(null)}
          onSuccess={(message) => {
            setPinMode(null);
            app.showNotification(message);
          }}
        />
      )}
    </div>
  );
}
