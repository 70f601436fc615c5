import { lazy, Suspense, useMemo, useState } from "react";
import type { AppState } from "../../store/types";
import { useT } from "../../ui/LanguageContext";
import { useApp } from "../../binding/AppContext";
import { formatMoney } from "../../ui/format";
import { Icon } from "../../ui/Icon";
import type { Category, CategoryType } from "../../model/document";
import { limitColor } from "../../model/figures/categoryLimits";
import { categoryLists, type CategoryFilter, type CategoryRow } from "../../model/queries/categoryList";
import { categoryLook } from "../../model/rules/categories";
import { DetailFooter, DetailHeader, DetailListCard, DetailScreen, SearchRow, type FilterOption } from "../../ui/DetailScreenParts";
import { InfoDialog } from "../../ui/InfoDialog";
import { infoTopic } from "../../ui/infoTopics";

// The rule list loads when it is first opened, not with the first screen.
const RulesDialog = lazy(() => import("./RulesDialog"));

const pickScreenState = (state: AppState) => ({
  data: state.data,
  selectedMonthStr: state.selectedMonthStr,
  language: state.language,
  openDialog: state.openDialog,
});
const pickCurrency = (state: AppState) => state.currency;

export function CategoriesDetail({ onBack }: { onBack: () => void }) {
  const { data, selectedMonthStr, language, openDialog } = useApp(pickScreenState);
  const t = useT();
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<CategoryFilter>("all");
  const [infoOpen, setInfoOpen] = useState(false);
  const [rulesOpen, setRulesOpen] = useState(false);

  const lists = useMemo(
    () => categoryLists(data, { monthKey: selectedMonthStr, filter, search, language }),
    [data, selectedMonthStr, filter, search, language],
  );
  const filters: FilterOption<CategoryFilter>[] = [
    { id: "all", label: t("detail.filterAll"), icon: "tune" },
    { id: "expense", label: t("detail.filterExpense"), icon: "receipt", color: "var(--accent-coral)" },
    { id: "income", label: t("detail.filterIncome"), icon: "trending_up", color: "var(--accent-green)" },
  ];
  const edit = (category: Category | null) =>
    openDialog({ kind: "categoryEditor", categoryId: category?.id ?? null, initialType: filter === "income" ? "income" : "expense" });

  return (
    <DetailScreen testId="categories-detail">
      <DetailHeader
        title={t("categories.title")}
        onBack={onBack}
        info={{ label: t("categories.infoTitle"), open: () => setInfoOpen(true) }}
      />
      <SearchRow search={search} onSearch={setSearch} filters={filters} filter={filter} onFilter={setFilter} />
      <div className="detail-card" style={{ display: "flex", justifyContent: "flex-end", padding: 4 }}>
        <button
          type="button"
          className="block-btn"
          style={{ gap: 6, color: "var(--text-muted)" }}
          onClick={() => setRulesOpen(true)}
          data-testid="categories-rules"
        >
          <Icon name="rule" size={18} />
          {t("rules.title")}
        </button>
      </div>
      {lists.expense && <CategoryListCard type="expense" rows={lists.expense} onEdit={edit} label={t("categories.expenseType")} />}
      {lists.income && <CategoryListCard type="income" rows={lists.income} onEdit={edit} label={t("categories.incomeType")} />}
      <DetailFooter label={t("categories.addCategory")} onClick={() => edit(null)} testId="categories-add" />
      <InfoDialog open={infoOpen} onClose={() => setInfoOpen(false)} {...infoTopic("categories", t)} testId="categories-info" />
      {rulesOpen && (
        <Suspense fallback={null}>
          <RulesDialog open={rulesOpen} onClose={() => setRulesOpen(false)} />
        </Suspense>
      )}
    </DetailScreen>
  );
}

function CategoryListCard({
  type,
  rows,
  onEdit,
  label,
}: {
  type: CategoryType;
  rows: CategoryRow[];
  onEdit: (category: Category) => void;
  label: string;
}) {
  return (
    <DetailListCard label={label} testId={`categories-${type}-list`} empty={rows.length === 0}>
      {rows.map((row) => (
        <CategoryListRow key={row.category.id} row={row} onEdit={onEdit} />
      ))}
    </DetailListCard>
  );
}

function CategoryListRow({ row, onEdit }: { row: CategoryRow; onEdit: (category: Category) => void }) {
  const currency = useApp(pickCurrency);
  const { category, total, measure } = row;
  const income = category.type === "income";
  const look = categoryLook(category, category.type);
  const color = limitColor(look.color, measure);
  return (
    <button
      type="button"
      className="block-row bar-row"
      onClick={() => onEdit(category)}
      data-testid="category-row"
      data-over={measure.over || undefined}
    >
      {measure.limit !== null && measure.percentage > 0 && (
        // A light tint: the percentage is written in the same colour over it and stays above 4.5:1 in every theme.
        <span
          className="bar-row-bar"
          style={{ width: `${measure.percentage}%`, background: `color-mix(in srgb, ${color} 14%, transparent)` }}
        />
      )}
      <span className="row-name">
        <Icon name={look.icon} size={18} color={look.color} />
        <span className="row-name-text">{category.name}</span>
      </span>
      <span className="row-figures">
        {measure.usedPercent !== null && (
          <span style={{ color: measure.over ? color : "var(--text-muted)" }} data-testid="category-row-percent">
            {measure.usedPercent}%
          </span>
        )}
        <span>
          {total > 0 ? (
            <span style={{ color }}>{`${income ? "+" : "-"} ${formatMoney(total, currency)}`}</span>
          ) : (
            <span className="subtle">{formatMoney(0, currency)}</span>
          )}
          {/* Muted rather than subtle: it sits on the bar's tint, where subtle text is too faint to read. */}
          {measure.limit !== null && <span className="muted">{` / ${formatMoney(measure.limit, currency)}`}</span>}
        </span>
      </span>
    </button>
  );
}
