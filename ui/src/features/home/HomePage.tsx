import { useMemo, useState, type ReactNode } from "react";
import { useApp } from "../../binding/AppContext";
import type { Transaction } from "../../model/document";
import {
  homeGoalRows,
  HOME_BLOCK_SIZE,
  monthSpendingTable,
  spendingPercentLabel,
  type SpendingEntry,
} from "../../model/figures/homeBlocks";
import { monthList } from "../../model/queries/monthList";
import { makeCategoryLookup, makeGoalLookup } from "../../model/queries/recordLookup";
import { dateKey } from "../../model/rules/dates";
import { isGoalActive } from "../../model/rules/goals";
import { groupPlannedPayments } from "../../model/rules/planning";
import { COLORS, homeRowLook, shortDate } from "../../model/rules/rowLooks";
import { isEditable } from "../../model/rules/transactionKinds";
import { formatMoney } from "../../ui/format";
import { Icon } from "../../ui/Icon";
import { InfoDialog } from "../../ui/InfoDialog";
import type { TextKey } from "../../ui/i18n";
import { useT } from "../../ui/LanguageContext";
import { infoTopic } from "../../ui/infoTopics";
import { TransactionRow, type MenuPoint } from "../../ui/TransactionRow";
import "./home.css";

/** The home page: the month, its totals, its latest transactions, spending per category, the goals and the next planned payments. */
export function HomePage() {
  return (
    <div className="home-page" data-testid="home-page">
      <PeriodBlock />
      <TotalsBlock />
      <TransactionsBlock />
      <CategoriesBlock />
      <GoalsBlock />
      <PlanningBlock />
    </div>
  );
}

interface BlockProps {
  icon: string;
  title: string;
  onDetails?: () => void;
  onInfo?: () => void;
  infoLabel?: string;
  testId: string;
  children: ReactNode;
}

function Block({ icon, title, onDetails, onInfo, infoLabel, testId, children }: BlockProps) {
  const t = useT();
  return (
    <section className="home-block" aria-label={title} data-testid={testId}>
      <div className="block-header">
        <span className="home-block-icon">
          <Icon name={icon} size={18} />
        </span>
        <h2 className="block-title">{title}</h2>
        {onDetails && (
          <button type="button" className="home-details-btn" onClick={onDetails} data-testid={`${testId}-details`}>
            {t("home.details")}
          </button>
        )}
        {onInfo && (
          <button type="button" className="icon-btn home-info-btn" aria-label={infoLabel} title={infoLabel} onClick={onInfo}>
            <Icon name="info" size={18} />
          </button>
        )}
      </div>
      {children}
    </section>
  );
}

function PeriodBlock() {
  const t = useT();
  const app = useApp((state) => ({
    year: state.selectedYear,
    month: state.selectedMonth,
    prevMonth: state.prevMonth,
    nextMonth: state.nextMonth,
    setTodayMonth: state.setTodayMonth,
    openDialog: state.openDialog,
  }));
  const [infoOpen, setInfoOpen] = useState(false);
  return (
    <Block
      icon="calendar_month"
      title={t("home.period")}
      onInfo={() => setInfoOpen(true)}
      infoLabel={t("calendar.infoTitle")}
      testId="home-period"
    >
      <div className="home-period-row">
        <button
          type="button"
          className="block-btn"
          aria-label={t("tx.previousMonth")}
          title={t("tx.previousMonth")}
          onClick={app.prevMonth}
          data-testid="home-prev-month"
        >
          <Icon name="chevron_left" />
        </button>
        <button
          type="button"
          className="block-btn home-month-label"
          onClick={() => app.openDialog({ kind: "month" })}
          data-testid="home-month-label"
        >
          {t(`months.${app.month + 1}` as TextKey)} {app.year}
        </button>
        <button type="button" className="block-btn" onClick={app.setTodayMonth}>
          {t("home.today")}
        </button>
        <button
          type="button"
          className="block-btn"
          aria-label={t("tx.nextMonth")}
          title={t("tx.nextMonth")}
          onClick={app.nextMonth}
          data-testid="home-next-month"
        >
          <Icon name="chevron_right" />
        </button>
      </div>
      <InfoDialog
        open={infoOpen}
        onClose={() => setInfoOpen(false)}
        {...infoTopic("calendar", t)}

        testId="calendar-info"
      />
    </Block>
  );
}

function TotalsBlock() {
  const t = useT();
  const figures = useApp((state) => ({
    balance: state.balance,
    income: state.monthIncome,
    expense: state.monthExpense,
    savings: state.totalSavings,
    currency: state.currency,
  }));
  const rows: { icon: string; color: string; label: TextKey; figure: string; figureColor?: string; testId: string }[] = [
    {
      icon: "account_balance_wallet",
      color: COLORS.primary,
      label: "home.totalBalance",
      figure: formatMoney(figures.balance, figures.currency),
      testId: "total-balance",
    },
    {
      icon: "arrow_upward",
      color: COLORS.green,
      label: "home.monthIncome",
      figure: `+${formatMoney(figures.income, figures.currency)}`,
      figureColor: COLORS.green,
      testId: "month-income",
    },
    {
      icon: "arrow_downward",
      color: COLORS.coral,
      label: "home.monthExpenses",
      figure: `-${formatMoney(figures.expense, figures.currency)}`,
      figureColor: COLORS.coral,
      testId: "month-expense",
    },
    {
      icon: "savings",
      color: COLORS.cyan,
      label: "home.totalSavings",
      figure: formatMoney(figures.savings, figures.currency),
      figureColor: COLORS.cyan,
      testId: "total-savings",
    },
  ];
  return (
    <section className="home-block home-totals" aria-label={t("home.totals")}>
      {rows.map((row) => (
        <div key={row.label} className="home-total-row">
          <Icon name={row.icon} color={row.color} />
          <span className="home-total-label">{t(row.label)}</span>
          <span
            className={`home-total-figure${row.testId === "total-balance" ? " balance-value" : ""}`}
            style={{ color: row.figureColor }}
            data-testid={row.testId}
          >
            {row.figure}
          </span>
        </div>
      ))}
    </section>
  );
}

function useMonthRecords(): readonly Transaction[] {
  const transactions = useApp((state) => state.data.transactions);
  const monthKey = useApp((state) => state.selectedMonthStr);
  return monthList(transactions, monthKey);
}

function TransactionsBlock() {
  const t = useT();
  const records = useMonthRecords();
  const categories = useApp((state) => state.data.categories);
  const goals = useApp((state) => state.data.goals);
  const currency = useApp((state) => state.currency);
  const openDialog = useApp((state) => state.openDialog);
  const openDetail = useApp((state) => state.openDetail);
  const [infoOpen, setInfoOpen] = useState(false);
  const lookups = useMemo(() => ({ categories: makeCategoryLookup(categories), goal: makeGoalLookup(goals) }), [categories, goals]);
  const latest = records.slice(0, HOME_BLOCK_SIZE);

  const openMenu = (point: MenuPoint, record: Transaction) => openDialog({ kind: "transactionMenu", id: record.id, ...point });
  const askDelete = (record: Transaction) => openDialog({ kind: "deleteTransaction", id: record.id });

  return (
    <Block
      icon="receipt_long"
      title={t("home.transactions")}
      onDetails={() => openDetail("operations")}
      onInfo={() => setInfoOpen(true)}
      infoLabel={t("activity.infoTitle")}
      testId="home-transactions"
    >
      {latest.length === 0 ? (
        <div className="home-empty">{t("home.noTransactions")}</div>
      ) : (
        <ul className="home-list">
          {latest.map((record) => (
            <li key={record.id}>
              <TransactionRow
                record={record}
                look={homeRowLook(record, lookups)}
                currency={currency}
                onOpen={isEditable(record) ? () => openDialog({ kind: "editTransaction", id: record.id }) : undefined}
                onMenu={openMenu}
                onDelete={askDelete}
                className="home-tx-row"
              />
            </li>
          ))}
        </ul>
      )}
      <InfoDialog
        open={infoOpen}
        onClose={() => setInfoOpen(false)}
        {...infoTopic("activity", t)}

        testId="activity-info"
      />
    </Block>
  );
}

function CategoriesBlock() {
  const t = useT();
  const records = useMonthRecords();
  const categories = useApp((state) => state.data.categories);
  const currency = useApp((state) => state.currency);
  const openDetail = useApp((state) => state.openDetail);
  const openDialog = useApp((state) => state.openDialog);
  const [infoOpen, setInfoOpen] = useState(false);
  const uncategorized = t("home.uncategorized");
  const entries = useMemo(
    () => monthSpendingTable(categories, records, uncategorized).slice(0, HOME_BLOCK_SIZE),
    [categories, records, uncategorized],
  );
  return (
    <Block
      icon="category"
      title={t("home.categories")}
      onDetails={() => openDetail("categories")}
      onInfo={() => setInfoOpen(true)}
      infoLabel={t("categories.infoTitle")}
      testId="home-categories"
    >
      {entries.length === 0 ? (
        <div className="home-empty">{t("home.noExpenseCategories")}</div>
      ) : (
        <ul className="home-list">
          {entries.map((entry) => (
            <li key={entry.id}>
              <SpendingRow
                entry={entry}
                currency={currency}
                onOpen={
                  entry.category ? () => openDialog({ kind: "categoryEditor", categoryId: entry.id, initialType: "expense" }) : undefined
                }
              />
            </li>
          ))}
        </ul>
      )}
      <InfoDialog open={infoOpen} onClose={() => setInfoOpen(false)} {...infoTopic("categories", t)} testId="categories-info" />
    </Block>
  );
}

function SpendingRow({ entry, currency, onOpen }: { entry: SpendingEntry; currency: string; onOpen?: () => void }) {
  const color = entry.category?.color || COLORS.subtle;
  const spentColor = entry.overLimit ? COLORS.coral : color;
  const bar = entry.limit !== null && entry.percent > 0;
  const Row = onOpen ? "button" : "div";
  return (
    <Row
      {...(onOpen && { type: "button" as const, onClick: onOpen })}
      className={`block-row home-bar-row${onOpen ? "" : " non-interactive"}`}
      data-testid="home-category-row"
      data-over={entry.overLimit || undefined}
    >
      {bar && (
        <span
          className="home-row-bar"
          style={{
            width: `${entry.percent}%`,
            background: `color-mix(in srgb, ${entry.overLimit ? COLORS.coral : color} 22%, transparent)`,
          }}
        />
      )}
      <Icon name={entry.category?.icon || (entry.category ? "receipt" : "help_outline")} size={18} color={color} />
      <span className="home-row-title" dir="auto">
        {entry.name}
      </span>
      <span className="home-row-percent" style={{ color: entry.overLimit ? COLORS.coral : COLORS.subtle }}>
        {spendingPercentLabel(entry)}
      </span>
      <span className="home-row-spent" style={{ color: entry.spent > 0 ? spentColor : COLORS.subtle }}>
        {entry.spent > 0 ? `- ${formatMoney(entry.spent, currency)}` : formatMoney(0, currency)}
      </span>
      {entry.limit !== null && <span className="home-row-limit">/ {formatMoney(entry.limit, currency)}</span>}
    </Row>
  );
}

function GoalsBlock() {
  const t = useT();
  const goals = useApp((state) => state.data.goals);
  const currency = useApp((state) => state.currency);
  const openDetail = useApp((state) => state.openDetail);
  const openDialog = useApp((state) => state.openDialog);
  const [infoOpen, setInfoOpen] = useState(false);
  const rows = useMemo(() => homeGoalRows(goals), [goals]);
  return (
    <Block
      icon="savings"
      title={t("home.goals")}
      onDetails={() => openDetail("goals")}
      onInfo={() => setInfoOpen(true)}
      infoLabel={t("savings.infoTitle")}
      testId="home-goals"
    >
      {rows.length === 0 ? (
        <div className="home-empty">{t("home.noGoals")}</div>
      ) : (
        <ul className="home-list">
          {rows.map(({ goal, current, target, progress }) => {
            const color = goal.color || COLORS.cyan;
            const done = !isGoalActive(goal);
            return (
              <li key={goal.id}>
                <button
                  type="button"
                  className="block-row home-bar-row"
                  onClick={() => openDialog({ kind: "goalEditor", goalId: goal.id })}
                  data-testid="home-goal-row"
                >
                  {progress > 0 && (
                    <span
                      className="home-row-bar"
                      style={{ width: `${Math.min(100, progress)}%`, background: `color-mix(in srgb, ${color} 18%, transparent)` }}
                    />
                  )}
                  <Icon name={done ? "task_alt" : goal.icon || "savings"} size={18} color={done ? COLORS.green : color} />
                  <span className="home-row-title" dir="auto">
                    {goal.name}
                  </span>
                  <span className="home-row-percent" style={{ color: done ? COLORS.green : COLORS.subtle }} data-testid="home-goal-status">
                    {done ? t("savings.done") : `${Math.round(progress)}%`}
                  </span>
                  <span className="home-row-saved">
                    {formatMoney(current, currency)} / {formatMoney(target, currency)}
                  </span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <InfoDialog open={infoOpen} onClose={() => setInfoOpen(false)} {...infoTopic("savings", t)} testId="savings-info" />
    </Block>
  );
}

function PlanningBlock() {
  const t = useT();
  const payments = useApp((state) => state.data.plannedExpenses);
  const categories = useApp((state) => state.data.categories);
  const language = useApp((state) => state.language);
  const currency = useApp((state) => state.currency);
  const openDetail = useApp((state) => state.openDetail);
  const todayKey = dateKey();
  const next = useMemo(
    () =>
      groupPlannedPayments(payments ?? [], todayKey, language)
        .flatMap((group) => group.payments)
        .slice(0, HOME_BLOCK_SIZE),
    [payments, todayKey, language],
  );
  const open = () => openDetail("planning");
  return (
    <Block icon="event_upcoming" title={t("planning.title")} onDetails={open} testId="home-planning">
      {next.length === 0 ? (
        <button type="button" className="block-row home-empty home-empty-action" onClick={open}>
          {t("home.noPlanned")}
        </button>
      ) : (
        <ul className="home-list">
          {next.map((payment) => {
            const category = categories.find((record) => record.id === payment.categoryId);
            return (
              <li key={payment.id}>
                <button type="button" className="block-row home-bar-row" onClick={open} data-testid="home-plan-row">
                  <Icon name={category?.icon || "shopping_bag"} size={18} color={category?.color || COLORS.coral} />
                  <span className="home-row-title" dir="auto">
                    {payment.title}
                  </span>
                  <span className="home-row-percent" style={{ color: payment.date < todayKey ? COLORS.coral : COLORS.subtle }}>
                    {shortDate(payment.date)}
                  </span>
                  <span className="home-row-spent" style={{ color: COLORS.coral }}>
                    - {formatMoney(payment.amount, currency)}
                  </span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </Block>
  );
}
