import { useMemo, useState } from "react";
import { useApp } from "../../binding/AppContext";
import { categorySegments, expenseCategories } from "../../model/figures/monthBlocks";
import { categoryTrend, monthlyFlow, trendMonths, worthSeries } from "../../model/figures/trends";
import { COLORS } from "../../model/rules/rowLooks";
import { formatMoney } from "../../ui/format";
import { MonthChart } from "./MonthChart";
import { pageTexts, shortMonthLabel, type PageTexts } from "./pageTexts";
import { StatsBlock, type OpenGuide } from "./StatsBlock";
import { useMonthHistory } from "./useMonthHistory";

/** The twelve months up to the selected one: income and expenses, month-end worth, and one category against its limit. */
export function Trends({ onGuide }: { onGuide: OpenGuide }) {
  const app = useApp((state) => ({
    language: state.language,
    year: state.selectedYear,
    month: state.selectedMonth,
    balance: state.balance,
    totalSavings: state.totalSavings,
    currency: state.currency,
  }));
  const history = useMonthHistory();
  const texts = pageTexts(app.language);
  const months = useMemo(() => trendMonths(app.year, app.month), [app.year, app.month]);
  const flow = useMemo(() => monthlyFlow(history, months), [history, months]);
  const worth = useMemo(
    () => worthSeries(history, months, app.balance, app.totalSavings),
    [history, months, app.balance, app.totalSavings],
  );
  const chart = {
    months,
    hint: texts.chartHint,
    monthHeader: texts.month,
    monthLabel: (month: string) => shortMonthLabel(texts, month),
    axisLabel: (month: string, index: number) => axisLabel(texts, month, index),
    format: (value: number) => formatMoney(value, app.currency),
  };
  return (
    <StatsBlock id="trends" icon="timeline" title={texts.trendsTitle} onGuide={onGuide}>
      <MonthChart
        {...chart}
        title={texts.flowTitle}
        bars={[
          { name: texts.income, color: COLORS.green, values: flow.map((point) => point.income) },
          { name: texts.expenses, color: COLORS.coral, values: flow.map((point) => point.expense) },
        ]}
        lines={[{ name: texts.net, color: COLORS.primary, values: flow.map((point) => point.net) }]}
        testId="trend-flow"
      />
      <MonthChart
        {...chart}
        title={texts.worthTitle}
        lines={[
          { name: texts.netWorth, color: COLORS.primary, values: worth.map((point) => point.netWorth) },
          { name: texts.balance, color: COLORS.cyan, values: worth.map((point) => point.balance) },
        ]}
        testId="trend-worth"
      />
      <CategoryTrendChart texts={texts} months={months} chart={chart} />
    </StatsBlock>
  );
}

/** The month's short name, with the year under the first column and each January. */
function axisLabel(texts: PageTexts, month: string, index: number): string {
  const name = texts.shortMonths[Number(month.slice(5, 7)) - 1];
  return index === 0 || month.endsWith("-01") ? `${name} ${month.slice(2, 4)}` : name;
}

interface CategoryTrendChartProps {
  texts: PageTexts;
  months: readonly string[];
  chart: Omit<Parameters<typeof MonthChart>[0], "title" | "testId">;
}

function CategoryTrendChart({ texts, months, chart }: CategoryTrendChartProps) {
  const history = useMonthHistory();
  const app = useApp((state) => ({
    categories: state.data.categories,
    monthKey: state.selectedMonthStr,
  }));
  const [chosen, setChosen] = useState<string | null>(null);
  const choices = useMemo(() => expenseCategories(app.categories).categories, [app.categories]);
  // The month's largest category until one is chosen; a chosen category that is gone gives way to it again.
  const fallback = useMemo(() => {
    const largest = categorySegments(app.categories, history.month(app.monthKey), "").find((segment) => segment.category);
    return largest?.category?.id ?? choices[0]?.id ?? null;
  }, [app.categories, history, app.monthKey, choices]);
  const selected = chosen !== null && choices.some((category) => category.id === chosen) ? chosen : fallback;
  const trend = useMemo(
    () => (selected === null ? null : categoryTrend(history, months, app.categories, selected)),
    [history, months, app.categories, selected],
  );
  if (!trend) return <div className="stats-empty">{texts.noCategories}</div>;
  const constant = (value: number) => months.map(() => value);
  return (
    <div className="category-trend">
      <label className="category-trend-picker">
        <span>{texts.category}</span>
        <select value={trend.category.id} onChange={(event) => setChosen(event.target.value)} data-testid="trend-category-picker">
          {choices.map((category) => (
            <option key={category.id} value={category.id}>
              {String(category.name ?? "")}
            </option>
          ))}
        </select>
      </label>
      <MonthChart
        {...chart}
        title={`${texts.categoryTitle}: ${String(trend.category.name ?? "")}`}
        bars={[{ name: texts.spent, color: trend.category.color || COLORS.coral, values: trend.points.map((point) => point.spent) }]}
        lines={[
          ...(trend.limit === null ? [] : [{ name: texts.limit, color: COLORS.coral, values: constant(trend.limit), dashed: true }]),
          { name: texts.average, color: COLORS.muted, values: constant(trend.average), dashed: true },
        ]}
        testId="trend-category"
      />
    </div>
  );
}
