import { useT } from "../../ui/LanguageContext";
import { InfoDialog } from "../../ui/InfoDialog";

const FEATURES = [
  { icon: "savings", color: "var(--accent-primary)", key: "savings.infoFeature1" },
  { icon: "account_balance", color: "var(--accent-green)", key: "savings.infoFeature2" },
  { icon: "archive", color: "var(--accent-cyan)", key: "savings.infoFeature3" },
  { icon: "pie_chart", color: "var(--accent-yellow)", key: "savings.infoFeature4" },
] as const;

export function SavingsInfoDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const t = useT();
  return (
    <InfoDialog
      open={open}
      onClose={onClose}
      title={t("savings.infoTitle")}
      intro={t("savings.infoIntro")}
      gotIt={t("savings.infoGotIt")}
      features={FEATURES.map(({ icon, color, key }) => ({ icon, color, title: t(`${key}Title`), description: t(`${key}Desc`) }))}
      testId="savings-info"
    />
  );
}
