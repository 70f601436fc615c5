import { useT } from "../../ui/LanguageContext";
import { InfoDialog } from "../../ui/InfoDialog";

const FEATURES = [
  { icon: "category", color: "var(--accent-primary)", key: "categories.infoFeature1" },
  { icon: "palette", color: "var(--accent-green)", key: "categories.infoFeature2" },
  { icon: "account_balance_wallet", color: "var(--accent-cyan)", key: "categories.infoFeature3" },
  { icon: "sort", color: "var(--accent-yellow)", key: "categories.infoFeature4" },
] as const;

export function CategoriesInfoDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const t = useT();
  return (
    <InfoDialog
      open={open}
      onClose={onClose}
      title={t("categories.infoTitle")}
      intro={t("categories.infoIntro")}
      gotIt={t("categories.infoGotIt")}
      features={FEATURES.map(({ icon, color, key }) => ({ icon, color, title: t(`${key}Title`), description: t(`${key}Desc`) }))}
      testId="categories-info"
    />
  );
}
