import { useMemo, useState, type MouseEvent } from "react";
import type { AppState } from "../../store/types";
import { useT } from "../../ui/LanguageContext";
import { useApp } from "../../binding/AppContext";
import { formatMoney } from "../../ui/format";
import { dateKey } from "../../model/rules/dates";
import { Icon } from "../../ui/Icon";
import type { PlannedExpense } from "../../model/document";
import { groupPlannedPayments } from "../../model/rules/planning";
import { DetailFooter, DetailHeader, DetailListCard, DetailScreen } from "../../ui/DetailScreenParts";
import { PlanEditor } from "./PlanEditor";
import "./planning.css";

const GROUP_TEXT = {
  overdue: "planning.groupOverdue",
  today: "planning.groupToday",
  thisMonth: "planning.groupThisMonth",
  later: "planning.groupLater",
} as const;

/** DD.MM, with the year when it is not this year's. */
function shortDate(key: string, todayKey: string): string {
  if (!/^\d{4}-\d{2}-\d{2}$/.test(key)) return key;
  const dayMonth = `${key.slice(8, 10)}.${key.slice(5, 7)}`;
  return key.slice(0, 4) === todayKey.slice(0, 4) ? dayMonth : `${dayMonth}.${key.slice(0, 4)}`;
}

const pickScreenState = (state: AppState) => ({ payments: state.data.plannedExpenses, language: state.language });
const pickRowState = (state: AppState) => ({
  categories: state.data.categories,
  currency: state.currency,
  showNotification: state.showNotification,
  showFailure: state.showFailure,
  payPlannedExpense: state.payPlannedExpense,
});

export function PlanningDetail({ onBack }: { onBack: () => void }) {
  const { payments, language } = useApp(pickScreenState);
  const t = useT();
  const todayKey = dateKey();
  const [editing, setEditing] = useState<PlannedExpense | null>(null);
  const [editorOpen, setEditorOpen] = useState(false);
  const groups = useMemo(() => groupPlannedPayments(payments ?? [], todayKey, language), [payments, todayKey, language]);

  const edit = (payment: PlannedExpense | null) => {
    setEditing(payment);
    setEditorOpen(true);
  };

  return (
    <DetailScreen testId="planning-detail">
      <DetailHeader title={t("planning.title")} onBack={onBack} />
      <DetailListCard label={t("planning.title")} testId="planning-list" empty={groups.length === 0}>
        {groups.map((group) => (
          <div
            key={group.id}
            className="plan-group"
            role="group"
            aria-labelledby={`plan-group-${group.id}`}
            data-testid={`plan-group-${group.id}`}
          >
            <h3 id={`plan-group-${group.id}`} className={`plan-group-title${group.id === "overdue" ? " overdue" : ""}`}>
              {t(GROUP_TEXT[group.id])}
            </h3>
            {group.payments.map((payment) => (
              <PlanRow key={payment.id} payment={payment} todayKey={todayKey} onEdit={edit} />
            ))}
          </div>
        ))}
      </DetailListCard>
      <DetailFooter label={t("planning.addPayment")} onClick={() => edit(null)} testId="planning-add" />
      <PlanEditor open={editorOpen} payment={editing} todayKey={todayKey} onClose={() => setEditorOpen(false)} />
    </DetailScreen>
  );
}

function PlanRow({ payment, todayKey, onEdit }: { payment: PlannedExpense; todayKey: string; onEdit: (payment: PlannedExpense) => void }) {
  const app = useApp(pickRowState);
  const t = useT();
  const { currency } = app;
  const [paying, setPaying] = useState(false);
  const category = payment.categoryId ? app.categories.find((record) => record.id === payment.categoryId) : undefined;

  const pay = async (event: MouseEvent) => {
    // A paid repeating payment moves into the next row under the pointer: the second click of a double
    // click must not pay the next instalment too.
    if (paying || event.detail > 1) return;
    setPaying(true);
    try {
      await app.payPlannedExpense(payment.id, payment.date);
      app.showNotification(t("planning.paidNotice", { name: payment.title }));
    } catch (error) {
      app.showFailure(error, "planning.payError");
    } finally {
      setPaying(false);
    }
  };

  return (
    <div className="plan-row" data-testid="plan-row" data-plan-id={payment.id}>
      <button type="button" className="block-row plan-row-main" onClick={() => onEdit(payment)}>
        <span className="row-name">
          <Icon name={category?.icon || "shopping_bag"} size={18} color={category?.color || "var(--accent-coral)"} />
          <span className="row-name-text">{payment.title}</span>
          {payment.repeat && (
            <span className="plan-repeat" title={t(payment.repeat === "monthly" ? "planning.repeatMonthly" : "planning.repeatYearly")}>
              <Icon name="event_repeat" size={16} color="var(--accent-cyan)" />
            </span>
          )}
        </span>
        <span className="row-figures">
          <span className="muted" data-testid="plan-row-date">
            {shortDate(payment.date, todayKey)}
          </span>
          <span style={{ color: "var(--accent-coral)" }}>-{formatMoney(payment.amount, currency)}</span>
        </span>
      </button>
      <button
        type="button"
        className="block-btn plan-paid-btn"
        onClick={(event) => void pay(event)}
        disabled={paying}
        data-testid="plan-paid"
        aria-label={`${t("planning.paid")}: ${payment.title}`}
      >
        <Icon name="check" size={18} color="var(--accent-green)" />
        {t("planning.paid")}
      </button>
    </div>
  );
}
