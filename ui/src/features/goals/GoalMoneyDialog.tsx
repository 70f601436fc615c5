import { useState } from "react";
import { useStoreAction } from "../../ui/useStoreAction";
import type { TextKey } from "../../ui/i18n";
import type { AppState } from "../../store/types";
import { useT } from "../../ui/LanguageContext";
import { useApp } from "../../binding/AppContext";
import { formatMoney } from "../../ui/format";
import { Icon } from "../../ui/Icon";
import { Modal } from "../../ui/Modal";
import type { Goal } from "../../model/document";
import { validateGoalMove, type GoalMoveError } from "../../model/rules/goals";
import { AmountField } from "../../ui/AmountField";
import { ModalHeader } from "../../ui/ModalHeader";
import "../../ui/blocks.css";

export type GoalMoveKind = "deposit" | "withdraw";

const LOOK = {
  deposit: {
    color: "var(--accent-cyan)",
    glyph: "add",
    title: "savings.depositTitleWithGoal",
    submit: "savings.deposit",
    failure: "savings.depositError",
  },
  withdraw: {
    color: "var(--accent-coral)",
    glyph: "remove",
    title: "savings.withdrawTitleWithGoal",
    submit: "savings.withdraw",
    failure: "savings.withdrawError",
  },
} as const;

const ERROR_TEXT: Record<GoalMoveKind, Record<GoalMoveError, TextKey>> = {
  deposit: {
    invalidAmount: "savings.enterDepositAmountError",
    amountTooLarge: "savings.amountTooLargeError",
    exceedsSavings: "savings.exceedsSavings",
  },
  withdraw: {
    invalidAmount: "savings.enterWithdrawAmountError",
    amountTooLarge: "savings.amountTooLargeError",
    exceedsSavings: "savings.exceedsSavings",
  },
};

const pickDialogState = (state: AppState) => ({
  goals: state.data.goals,
  currency: state.currency,
  currencySymbol: state.currencySymbol,
  showNotification: state.showNotification,
  showFailure: state.showFailure,
  depositToGoal: state.depositToGoal,
  withdrawFromGoal: state.withdrawFromGoal,
});

export interface GoalMoneyDialogProps {
  kind: GoalMoveKind;
  /** The goal to move money for; the dialog is open while one is given. */
  goal: Goal | null;
  onClose: () => void;
}

/** Deposit into a goal or withdraw from it. */
export function GoalMoneyDialog({ kind, goal, onClose }: GoalMoneyDialogProps) {
  const t = useT();
  const [shown, setShown] = useState<Goal | null>(goal);
  if (goal && goal !== shown) setShown(goal);
  const title = shown ? t(LOOK[kind].title, { name: shown.name }) : "";
  return (
    <Modal open={goal !== null} onClose={onClose} label={title} testId={`goal-${kind}-dialog`}>
      {(close) => shown && <MoneyCard kind={kind} goal={shown} title={title} close={close} />}
    </Modal>
  );
}

function MoneyCard({ kind, goal, title, close }: { kind: GoalMoveKind; goal: Goal; title: string; close: () => void }) {
  const app = useApp(pickDialogState);
  const t = useT();
  const { currency, currencySymbol } = app;
  const look = LOOK[kind];
  const [amountText, setAmountText] = useState("");
  const run = useStoreAction(app.showFailure);

  const submit = () =>
    run(async () => {
      const live = app.goals.find((record) => record.id === goal.id) ?? goal;
      const checked = validateGoalMove(kind, amountText, live);
      if (!checked.ok) {
        app.showNotification(t(ERROR_TEXT[kind][checked.error], { amount: formatMoney(live.currentAmount, currency) }), "error");
        return;
      }
      if (kind === "deposit") await app.depositToGoal(goal.id, checked.amount);
      else await app.withdrawFromGoal(goal.id, checked.amount);
      close();
    }, look.failure);

  return (
    <>
      <ModalHeader icon={goal.icon || "flag"} iconColor={look.color} title={title} onClose={close} />
      <AmountField
        value={amountText}
        onChange={setAmountText}
        currencySymbol={currencySymbol}
        label={t(look.submit)}
        onSubmit={submit}
        testId="goal-move-amount"
        autoFocus
      />
      <div className="modal-actions">
        <button type="button" className="block-btn" style={{ color: "var(--accent-yellow)" }} onClick={close}>
          {t("common.cancel")}
        </button>
        <button type="button" className="block-btn" style={{ color: look.color }} onClick={submit} data-testid="goal-move-submit">
          <Icon name={look.glyph} size={18} />
          {t(look.submit)}
        </button>
      </div>
    </>
  );
}
