import { useMemo, useState } from "react";
import type { AppState } from "../../store/types";
import { useT } from "../../ui/LanguageContext";
import { useApp } from "../../binding/AppContext";
import { formatMoney } from "../../ui/format";
import { Icon } from "../../ui/Icon";
import { goalList, type GoalFilter, type GoalRow } from "../../model/queries/goalList";
import { DetailFooter, DetailHeader, DetailListCard, DetailScreen, SearchRow, type FilterOption } from "../../ui/DetailScreenParts";
import { InfoDialog } from "../../ui/InfoDialog";
import { infoTopic } from "../../ui/infoTopics";
import type { Goal } from "../../model/document";

const pickScreenState = (state: AppState) => ({ goals: state.data.goals, language: state.language, openDialog: state.openDialog });
const pickCurrency = (state: AppState) => state.currency;

export function GoalsDetail({ onBack }: { onBack: () => void }) {
  const { goals, language, openDialog } = useApp(pickScreenState);
  const t = useT();
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<GoalFilter>("all");
  const [infoOpen, setInfoOpen] = useState(false);
  const edit = (goal: Goal | null) => openDialog({ kind: "goalEditor", goalId: goal?.id ?? null });

  const rows = useMemo(() => goalList(goals, { filter, search, language }), [goals, filter, search, language]);
  const filters: FilterOption<GoalFilter>[] = [
    { id: "all", label: t("detail.filterAll"), icon: "tune" },
    { id: "active", label: t("savings.filterActive"), icon: "trending_up", color: "var(--accent-cyan)" },
    { id: "completed", label: t("savings.filterCompleted"), icon: "check_circle", color: "var(--accent-green)" },
  ];

  return (
    <DetailScreen testId="goals-detail">
      <DetailHeader title={t("savings.title")} onBack={onBack} info={{ label: t("savings.infoTitle"), open: () => setInfoOpen(true) }} />
      <SearchRow search={search} onSearch={setSearch} filters={filters} filter={filter} onFilter={setFilter} />
      <DetailListCard label={t("savings.title")} testId="goals-list" empty={rows.length === 0}>
        {rows.map((row) => (
          <GoalListRow key={row.goal.id} row={row} onEdit={edit} />
        ))}
      </DetailListCard>
      <DetailFooter label={t("savings.addGoal")} onClick={() => edit(null)} testId="goals-add" />
      <InfoDialog open={infoOpen} onClose={() => setInfoOpen(false)} {...infoTopic("savings", t)} testId="savings-info" />
    </DetailScreen>
  );
}

function GoalListRow({ row, onEdit }: { row: GoalRow; onEdit: (goal: Goal) => void }) {
  const currency = useApp(pickCurrency);
  const { goal, figures, done } = row;
  const color = goal.color || "var(--accent-cyan)";
  const mark = done ? "var(--accent-green)" : color;
  return (
    <button type="button" className="block-row bar-row" onClick={() => onEdit(goal)} data-testid="goal-row">
      {figures.progress > 0 && (
        <span
          className="bar-row-bar"
          style={{ width: `${Math.min(100, figures.progress)}%`, background: `color-mix(in srgb, ${color} 22%, transparent)` }}
        />
      )}
      <span className="row-name">
        <Icon name={goal.icon || "savings"} size={18} color={mark} />
        <span style={{ color: mark }} className="row-figures">
          {Math.round(figures.progress)}%
        </span>
        <span className="row-name-text">{goal.name}</span>
      </span>
      <span className="row-figures muted">
        {formatMoney(figures.saved, currency)} / {formatMoney(goal.targetAmount, currency)}
      </span>
    </button>
  );
}
