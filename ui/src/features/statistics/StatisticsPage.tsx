import { useMemo, useState } from "react";
import { useApp } from "../../binding/AppContext";
import { capitalFigures, goalsBreakdown, goalStatus, savingsOverview } from "../../model/figures/goalBlocks";
import { goalHistory, lifetimeTotals } from "../../model/figures/lifetimeBlocks";
import {
  categorySegments,
  monthAverages,
  monthGoalFlow,
  monthResults,
  RANKING_SIZE,
  type LargestRecord,
  type Segment,
} from "../../model/figures/monthBlocks";
import { COLORS } from "../../model/rules/rowLooks";
import { formatMoney } from "../../ui/format";
import { InfoDialog } from "../../ui/InfoDialog";
import { useT } from "../../ui/LanguageContext";
import { FigureList, FigureRow } from "./FigureRow";
import { guideContent, type GuideId } from "./guides";
import { pageTexts } from "./pageTexts";
import { StatsBlock, type OpenGuide } from "./StatsBlock";
import { Trends } from "./Trends";
import { useMonthHistory } from "./useMonthHistory";
import "./statistics.css";

const SAVINGS_RATE_GOOD = 20;
const BAR_LABEL_MIN_PERCENT = 10;

/** The analytics page: the selected month and the whole history in eleven blocks, each with its guide. */
export default function StatisticsPage() {
  const language = useApp((state) => state.language);
  const [guide, setGuide] = useState<GuideId | null>(null);
  const content = guide ? guideContent(guide, language) : null;
  return (
    <div className="stats-page" data-testid="stats-page">
      <CategoriesBlock onGuide={setGuide} />
      <CapitalBlock onGuide={setGuide} />
      <MonthBlock onGuide={setGuide} />
      <AveragesBlock onGuide={setGuide} />
      <SavingsOverviewBlock onGuide={setGuide} />
      <GoalStatusBlock onGuide={setGuide} />
      <GoalFlowBlock onGuide={setGuide} />
      <GoalsBreakdownBlock onGuide={setGuide} />
      <GoalHistoryBlock onGuide={setGuide} />
      <LifetimeBlock onGuide={setGuide} />
      <Trends onGuide={setGuide} />
      <InfoDialog
        open={content !== null}
        onClose={() => setGuide(null)}
        icon={content?.icon}
        iconColor={content?.color}
        title={content?.title ?? ""}
        intro={content?.description ?? ""}
        features={content?.metrics ?? []}
        gotIt={pageTexts(language).gotIt}
        testId="stats-guide"
      />
    </div>
  );
}

function useMoney() {
  const currency = useApp((state) => state.currency);
  return {
    money: (value: number) => formatMoney(value, currency),
    plus: (value: number) => `+${formatMoney(value, currency)}`,
    minus: (value: number) => `-${formatMoney(value, currency)}`,
    /** "+" for 0 and above, else "-" and the absolute value. */
    signed: (value: number) => (value >= 0 ? `+${formatMoney(value, currency)}` : `-${formatMoney(Math.abs(value), currency)}`),
  };
}

function useCounts() {
  const t = useT();
  return {
    ops: (count: number) => `${count} ${t("stats.ops")}`,
    pcs: (count: number) => `${count} ${t("stats.pcs")}`,
    days: (count: number) => `${count} ${t("stats.days")}`,
  };
}

function useMonth() {
  const history = useMonthHistory();
  const monthKey = useApp((state) => state.selectedMonthStr);
  return { history, monthKey, month: history.month(monthKey) };
}

const toneOf = (good: boolean) => (good ? COLORS.green : COLORS.coral);

function CategoriesBlock({ onGuide }: { onGuide: OpenGuide }) {
  const t = useT();
  const { money } = useMoney();
  const categories = useApp((state) => state.data.categories);
  const { month } = useMonth();
  const uncategorized = t("home.uncategorized");
  const segments = useMemo(() => categorySegments(categories, month, uncategorized), [categories, month, uncategorized]);
  return (
    <StatsBlock id="categories" icon="bar_chart" title={t("stats.categoriesTitle")} onGuide={onGuide}>
      {segments.length === 0 ? (
        <div className="stats-empty">{t("stats.noCategoryExpenses")}</div>
      ) : (
        <>
          <SegmentBar segments={segments} />
          <FigureList>
            {segments.slice(0, RANKING_SIZE).map((segment, index) => (
              <FigureRow
                key={segment.key}
                figure={`segment-${index + 1}`}
                icon={segment.icon || "category"}
                iconColor={segment.color}
                title={segment.name}
                label={`${t("stats.top")} #${index + 1}`}
                labelColor={COLORS.coral}
                note={`${segment.percent.toFixed(1)}%`}
                value={`-${money(segment.amount)}`}
                valueColor={COLORS.coral}
              />
            ))}
          </FigureList>
        </>
      )}
    </StatsBlock>
  );
}

function SegmentBar({ segments }: { segments: readonly Segment[] }) {
  return (
    <div className={`segment-bar${segments.length > 1 ? " gapped" : ""}`} aria-hidden="true" data-testid="segment-bar">
      {segments.map((segment) => (
        <div key={segment.key} className="segment-part" style={{ width: `${segment.percent}%`, background: segment.color }}>
          {segment.percent >= BAR_LABEL_MIN_PERCENT && `${Math.round(segment.percent)}%`}
        </div>
      ))}
    </div>
  );
}

function CapitalBlock({ onGuide }: { onGuide: OpenGuide }) {
  const t = useT();
  const { money } = useMoney();
  const app = useApp((state) => ({
    balance: state.balance,
    totalSavings: state.totalSavings,
    goals: state.data.goals,
    initialBalance: state.data.settings.initialBalance,
  }));
  const figures = capitalFigures(app.balance, app.totalSavings, app.goals, app.initialBalance);
  return (
    <StatsBlock id="capital" icon="account_balance_wallet" title={t("stats.capitalTitle")} onGuide={onGuide}>
      <FigureList>
        <FigureRow
          figure="capital-balance"
          icon="account_balance_wallet"
          iconColor={COLORS.cyan}
          title={t("stats.availableBalance")}
          label={t("dashboard.balance")}
          note={t("stats.total")}
          value={money(figures.balance)}
          valueColor={COLORS.cyan}
        />
        <FigureRow
          figure="capital-goals"
          icon="savings"
          iconColor={COLORS.cyan}
          title={t("stats.inGoals")}
          label={t("tx.typeGoal")}
          note={`${figures.goalCount} ${t("stats.goalsPlural")}`}
          value={money(figures.inGoals)}
          valueColor={COLORS.cyan}
        />
        <FigureRow
          figure="capital-total"
          icon="account_balance"
          iconColor={COLORS.main}
          title={t("stats.totalNetWorth")}
          label={t("stats.capital")}
          note={t("stats.total")}
          value={money(figures.capital)}
        />
        <FigureRow
          figure="capital-initial"
          icon="flag"
          iconColor={COLORS.muted}
          title={t("stats.initialBalance")}
          label={t("stats.profile")}
          note={t("stats.default")}
          value={money(figures.initialBalance)}
          valueColor={COLORS.muted}
        />
      </FigureList>
    </StatsBlock>
  );
}

function MonthBlock({ onGuide }: { onGuide: OpenGuide }) {
  const t = useT();
  const { money, plus, minus, signed } = useMoney();
  const { ops } = useCounts();
  const { month } = useMonth();
  const results = monthResults(month);
  const netTone = toneOf(results.net >= 0);
  const rateGood = results.savingsRate >= SAVINGS_RATE_GOOD;
  return (
    <StatsBlock id="month_metrics" icon="calendar_month" title={t("stats.monthTitle")} onGuide={onGuide}>
      <FigureList>
        <FigureRow
          figure="month-income"
          icon="payments"
          iconColor={COLORS.green}
          title={t("stats.monthIncome")}
          label={t("tx.typeIncome")}
          note={ops(results.incomeCount)}
          value={plus(results.income)}
          valueColor={COLORS.green}
        />
        <FigureRow
          figure="month-expense"
          icon="shopping_bag"
          iconColor={COLORS.coral}
          title={t("stats.monthExpense")}
          label={t("tx.typeExpense")}
          note={ops(results.expenseCount)}
          value={minus(results.expense)}
          valueColor={COLORS.coral}
        />
        <FigureRow
          figure="month-net"
          icon="account_balance"
          iconColor={netTone}
          title={t("stats.monthNetResult")}
          label={t("stats.net")}
          note={t("stats.result")}
          value={signed(results.net)}
          valueColor={netTone}
        />
        <FigureRow
          figure="month-rate"
          icon="trending_up"
          iconColor={rateGood ? COLORS.green : COLORS.cyan}
          title={t("stats.savingsRate")}
          label={t("stats.percent")}
          labelColor={COLORS.cyan}
          note={t("stats.share")}
          value={`${results.savingsRate.toFixed(1)}%`}
          valueColor={rateGood ? COLORS.green : COLORS.main}
        />
        <FigureRow
          figure="month-deposits"
          icon="savings"
          iconColor={COLORS.cyan}
          title={t("stats.monthDeposits")}
          label={t("tx.typeDeposit")}
          note={t("stats.month")}
          value={money(results.deposit)}
          valueColor={COLORS.cyan}
        />
        <FigureRow
          figure="month-withdrawals"
          icon="reply"
          iconColor={COLORS.cyan}
          title={t("stats.monthWithdrawals")}
          label={t("tx.typeWithdrawal")}
          note={t("stats.month")}
          value={money(results.withdrawal)}
          valueColor={COLORS.cyan}
        />
      </FigureList>
    </StatsBlock>
  );
}

function AveragesBlock({ onGuide }: { onGuide: OpenGuide }) {
  const t = useT();
  const { money, plus, minus } = useMoney();
  const { ops, days } = useCounts();
  const { month, monthKey } = useMonth();
  const averages = monthAverages(month, monthKey, new Date());
  const when = (record: LargestRecord) => record.dayMonth ?? t("stats.max");
  return (
    <StatsBlock id="averages" icon="show_chart" title={t("stats.averagesTitle")} onGuide={onGuide}>
      <FigureList>
        <FigureRow
          figure="avg-count"
          icon="receipt_long"
          iconColor={COLORS.main}
          title={t("stats.monthTxCount")}
          label={t("stats.activity")}
          labelColor={COLORS.muted}
          note={t("stats.total")}
          value={ops(averages.count)}
        />
        <FigureRow
          figure="avg-daily"
          icon="today"
          iconColor={COLORS.coral}
          title={t("stats.avgDailyExpense")}
          label={t("stats.daily")}
          note={days(averages.days)}
          value={money(averages.dailyExpense)}
        />
        <FigureRow
          figure="avg-expense"
          icon="shopping_cart"
          iconColor={COLORS.coral}
          title={t("stats.avgExpenseCheck")}
          label={t("tx.typeExpense")}
          note={t("stats.check")}
          value={money(averages.expenseCheck)}
        />
        <FigureRow
          figure="avg-income"
          icon="attach_money"
          iconColor={COLORS.green}
          title={t("stats.avgIncomeCheck")}
          label={t("tx.typeIncome")}
          note={t("stats.check")}
          value={money(averages.incomeCheck)}
        />
        {averages.largestExpense && (
          <FigureRow
            figure="largest-expense"
            icon="trending_down"
            iconColor={COLORS.coral}
            title={t("stats.largestExpense")}
            label={t("tx.typeExpense")}
            note={when(averages.largestExpense)}
            value={minus(averages.largestExpense.amount)}
            valueColor={COLORS.coral}
          />
        )}
        {averages.largestIncome && (
          <FigureRow
            figure="largest-income"
            icon="trending_up"
            iconColor={COLORS.green}
            title={t("stats.largestIncome")}
            label={t("tx.typeIncome")}
            note={when(averages.largestIncome)}
            value={plus(averages.largestIncome.amount)}
            valueColor={COLORS.green}
          />
        )}
      </FigureList>
    </StatsBlock>
  );
}

function SavingsOverviewBlock({ onGuide }: { onGuide: OpenGuide }) {
  const t = useT();
  const { money } = useMoney();
  const { goals, totalSavings } = useApp((state) => ({ goals: state.data.goals, totalSavings: state.totalSavings }));
  const overview = savingsOverview(goals, totalSavings);
  const reached = overview.progress >= 100;
  return (
    <StatsBlock id="savings_overview" icon="savings" title={t("savingsStats.overviewTitle")} onGuide={onGuide}>
      <FigureList>
        <FigureRow
          figure="savings-saved"
          icon="savings"
          iconColor={COLORS.cyan}
          title={t("savingsStats.totalSaved")}
          label={t("tx.typeGoal")}
          note={t("stats.total")}
          value={money(overview.saved)}
          valueColor={COLORS.cyan}
        />
        <FigureRow
          figure="savings-target"
          icon="flag"
          iconColor={COLORS.cyan}
          title={t("savingsStats.totalTarget")}
          label={t("stats.plan")}
          note={`${overview.goalCount} ${t("stats.goalsPlural")}`}
          value={money(overview.target)}
          valueColor={COLORS.main}
        />
        <FigureRow
          figure="savings-progress"
          icon="trending_up"
          iconColor={reached ? COLORS.green : COLORS.cyan}
          title={t("savingsStats.overallProgress")}
          label={t("stats.progress")}
          labelColor={COLORS.cyan}
          note={t("stats.share")}
          value={`${overview.progress}%`}
          valueColor={reached ? COLORS.green : COLORS.cyan}
        />
        <FigureRow
          figure="savings-remaining"
          icon="timelapse"
          iconColor={COLORS.coral}
          title={t("savingsStats.remainingToSave")}
          label={t("stats.remaining")}
          note={t("stats.toGoal")}
          value={money(overview.remaining)}
          valueColor={COLORS.coral}
        />
      </FigureList>
    </StatsBlock>
  );
}

function GoalStatusBlock({ onGuide }: { onGuide: OpenGuide }) {
  const t = useT();
  const { money } = useMoney();
  const { pcs } = useCounts();
  const goals = useApp((state) => state.data.goals);
  const status = goalStatus(goals);
  return (
    <StatsBlock id="goals_status" icon="checklist" title={t("savingsStats.statusTitle")} onGuide={onGuide}>
      <FigureList>
        <FigureRow
          figure="status-total"
          icon="flag"
          iconColor={COLORS.main}
          title={t("savingsStats.totalGoals")}
          label={t("stats.total")}
          labelColor={COLORS.muted}
          note={t("stats.items")}
          value={pcs(status.total)}
        />
        <FigureRow
          figure="status-done"
          icon="check_circle"
          iconColor={COLORS.green}
          title={t("savingsStats.completedGoals")}
          label={t("stats.done")}
          note={t("stats.goals")}
          value={pcs(status.done)}
          valueColor={COLORS.green}
        />
        <FigureRow
          figure="status-active"
          icon="hourglass_top"
          iconColor={COLORS.cyan}
          title={t("savingsStats.activeGoals")}
          label={t("stats.inProgress")}
          note={t("stats.goals")}
          value={pcs(status.inProgress)}
          valueColor={COLORS.cyan}
        />
        <FigureRow
          figure="status-progress"
          icon="percent"
          iconColor={COLORS.cyan}
          title={t("savingsStats.avgProgress")}
          label={t("stats.avgPercent")}
          note={t("stats.goals")}
          value={`${status.averageProgress}%`}
        />
        <FigureRow
          figure="status-target"
          icon="account_balance"
          iconColor={COLORS.main}
          title={t("savingsStats.avgTarget")}
          label={t("stats.average")}
          labelColor={COLORS.muted}
          note={t("stats.plan")}
          value={money(status.averageTarget)}
        />
      </FigureList>
    </StatsBlock>
  );
}

function GoalFlowBlock({ onGuide }: { onGuide: OpenGuide }) {
  const t = useT();
  const { plus, minus, signed } = useMoney();
  const { ops } = useCounts();
  const { month } = useMonth();
  const flow = monthGoalFlow(month);
  const tone = toneOf(flow.growth >= 0);
  return (
    <StatsBlock id="goals_flow" icon="trending_up" title={t("savingsStats.monthFlowTitle")} onGuide={onGuide}>
      <FigureList>
        <FigureRow
          figure="flow-deposits"
          icon="savings"
          iconColor={COLORS.cyan}
          title={t("savingsStats.monthDeposits")}
          label={t("tx.typeDeposit")}
          note={ops(flow.depositCount)}
          value={plus(flow.deposit)}
          valueColor={COLORS.cyan}
        />
        <FigureRow
          figure="flow-withdrawals"
          icon="reply"
          iconColor={COLORS.coral}
          title={t("savingsStats.monthWithdrawals")}
          label={t("tx.typeWithdrawal")}
          note={ops(flow.withdrawalCount)}
          value={minus(flow.withdrawal)}
          valueColor={COLORS.coral}
        />
        <FigureRow
          figure="flow-growth"
          icon="account_balance"
          iconColor={tone}
          title={t("savingsStats.netGrowth")}
          label={t("stats.growth")}
          note={t("stats.result")}
          value={signed(flow.growth)}
          valueColor={tone}
        />
      </FigureList>
    </StatsBlock>
  );
}

function GoalsBreakdownBlock({ onGuide }: { onGuide: OpenGuide }) {
  const t = useT();
  const { money } = useMoney();
  const goals = useApp((state) => state.data.goals);
  const rows = useMemo(() => goalsBreakdown(goals), [goals]);
  return (
    <StatsBlock id="goals_breakdown" icon="flag" title={t("savingsStats.goalsBreakdownTitle")} onGuide={onGuide}>
      {rows.length === 0 ? (
        <div className="stats-empty">{t("stats.noGoals")}</div>
      ) : (
        <FigureList>
          {rows.map((row) => (
            <FigureRow
              key={row.goal.id}
              figure="goal"
              icon={row.icon}
              iconColor={COLORS.cyan}
              title={String(row.goal.name ?? "")}
              label={t(row.achieved ? "stats.achieved" : "stats.saving")}
              note={`${row.progress}%`}
              value={money(row.current)}
              valueColor={COLORS.cyan}
            />
          ))}
        </FigureList>
      )}
    </StatsBlock>
  );
}

function GoalHistoryBlock({ onGuide }: { onGuide: OpenGuide }) {
  const t = useT();
  const { plus, minus } = useMoney();
  const { ops } = useCounts();
  const { history } = useMonth();
  const figures = goalHistory(history);
  return (
    <StatsBlock id="goals_history" icon="history_edu" title={t("savingsStats.historyTitle")} onGuide={onGuide}>
      <FigureList>
        <FigureRow
          figure="history-deposits"
          icon="savings"
          iconColor={COLORS.cyan}
          title={t("savingsStats.allTimeDeposits")}
          label={t("tx.typeDeposit")}
          note={t("stats.allTime")}
          value={plus(figures.deposit)}
          valueColor={COLORS.cyan}
        />
        <FigureRow
          figure="history-withdrawals"
          icon="reply"
          iconColor={COLORS.coral}
          title={t("savingsStats.allTimeWithdrawals")}
          label={t("tx.typeWithdrawal")}
          note={t("stats.allTime")}
          value={minus(figures.withdrawal)}
          valueColor={COLORS.coral}
        />
        <FigureRow
          figure="history-operations"
          icon="receipt_long"
          iconColor={COLORS.main}
          title={t("savingsStats.allTimeGoalsTx")}
          label={t("stats.total")}
          labelColor={COLORS.muted}
          note={t("stats.allTime")}
          value={ops(figures.operations)}
        />
      </FigureList>
    </StatsBlock>
  );
}

function LifetimeBlock({ onGuide }: { onGuide: OpenGuide }) {
  const t = useT();
  const { money, plus, minus } = useMoney();
  const { ops, days } = useCounts();
  const { history } = useMonth();
  const totals = lifetimeTotals(history, new Date());
  return (
    <StatsBlock id="lifetime_totals" icon="history" title={t("stats.lifetimeTitle")} onGuide={onGuide}>
      <FigureList>
        <FigureRow
          figure="lifetime-income"
          icon="payments"
          iconColor={COLORS.green}
          title={t("stats.allTimeIncome")}
          label={t("tx.typeIncome")}
          note={t("stats.allTime")}
          value={plus(totals.income)}
          valueColor={COLORS.green}
        />
        <FigureRow
          figure="lifetime-expense"
          icon="shopping_bag"
          iconColor={COLORS.coral}
          title={t("stats.allTimeExpense")}
          label={t("tx.typeExpense")}
          note={t("stats.allTime")}
          value={minus(totals.expense)}
          valueColor={COLORS.coral}
        />
        <FigureRow
          figure="lifetime-deposits"
          icon="savings"
          iconColor={COLORS.cyan}
          title={t("stats.allTimeDeposits")}
          label={t("tx.typeDeposit")}
          note={t("stats.allTime")}
          value={money(totals.deposit)}
          valueColor={COLORS.cyan}
        />
        <FigureRow
          figure="lifetime-count"
          icon="receipt_long"
          iconColor={COLORS.main}
          title={t("stats.allTimeTxCount")}
          label={t("stats.total")}
          labelColor={COLORS.muted}
          note={t("stats.allTime")}
          value={ops(totals.count)}
        />
        <FigureRow
          figure="lifetime-days"
          icon="calendar_month"
          iconColor={COLORS.muted}
          title={t("stats.daysInTracking")}
          label={t("stats.period")}
          note={t("stats.daysPlural")}
          value={days(totals.daysTracking)}
          valueColor={COLORS.muted}
        />
      </FigureList>
    </StatsBlock>
  );
}
