import { useState } from "react";
import { useStoreAction } from "../../ui/useStoreAction";
import { EditorActions } from "../../ui/EditorActions";
import type { TextKey } from "../../ui/i18n";
import type { AppState } from "../../store/types";
import { useT } from "../../ui/LanguageContext";
import { useApp } from "../../binding/AppContext";
import { formatMoney } from "../../ui/format";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { Icon } from "../../ui/Icon";
import { Modal } from "../../ui/Modal";
import type { Goal } from "../../model/document";
import {
  GOAL_ICONS,
  DEFAULT_GOAL_ICON,
  NEW_GOAL_COLOR,
  goalProgress,
  isGoalActive,
  validateGoalForm,
  type GoalFormError,
} from "../../model/rules/goals";
import { MAX_NAME_LENGTH } from "../../model/rules/money";
import { amountFieldText } from "../../model/rules/amountText";
import { AmountField } from "../../ui/AmountField";
import "../../ui/blocks.css";
import { ChoiceRibbon } from "../../ui/ChoiceRibbon";
import { LoadingLayer } from "../../ui/LoadingLayer";
import { ModalHeader } from "../../ui/ModalHeader";
import { ProgressTrack } from "../../ui/ProgressTrack";

const FORM_ERROR_TEXT: Record<GoalFormError, TextKey> = {
  emptyName: "savings.enterNameError",
  nameTooLong: "savings.nameTooLongError",
  invalidTarget: "savings.enterTargetAmountError",
  targetTooLarge: "savings.amountTooLargeError",
};

export interface GoalEditorProps {
  open: boolean;
  goal?: Goal | null;
  onClose: () => void;
  onDeposit: (goal: Goal) => void;
  onWithdraw: (goal: Goal) => void;
}

export function GoalEditor({ open, goal, onClose, onDeposit, onWithdraw }: GoalEditorProps) {
  const t = useT();
  return (
    <Modal
      open={open}
      onClose={onClose}
      label={t(goal ? "savings.editGoal" : "savings.addGoal")}
      cardClassName="editor-stack"
      testId="goal-editor"
    >
      {(close) => <EditorCards goal={goal ?? null} close={close} onDeposit={onDeposit} onWithdraw={onWithdraw} />}
    </Modal>
  );
}

const pickEditorState = (state: AppState) => ({
  goals: state.data.goals,
  currency: state.currency,
  currencySymbol: state.currencySymbol,
  showNotification: state.showNotification,
  showFailure: state.showFailure,
  openDialog: state.openDialog,
  addGoal: state.addGoal,
  updateGoal: state.updateGoal,
  deleteGoal: state.deleteGoal,
  completeGoal: state.completeGoal,
  restoreGoal: state.restoreGoal,
});

interface EditorCardsProps {
  goal: Goal | null;
  close: () => void;
  onDeposit: (goal: Goal) => void;
  onWithdraw: (goal: Goal) => void;
}

function EditorCards({ goal, close, onDeposit, onWithdraw }: EditorCardsProps) {
  const app = useApp(pickEditorState);
  const t = useT();
  const { currency, currencySymbol } = app;
  const [name, setName] = useState(goal?.name ?? "");
  const [targetText, setTargetText] = useState(amountFieldText(goal?.targetAmount));
  const [icon, setIcon] = useState(goal?.icon || DEFAULT_GOAL_ICON);
  const [confirmingDelete, setConfirmingDelete] = useState(false);
  const run = useStoreAction(app.showFailure);

  // The live record, so the figures follow deposits made while the editor was away.
  const current = goal ? (app.goals.find((record) => record.id === goal.id) ?? goal) : null;
  const figures = current ? goalProgress(current, targetText) : null;

  const submit = () =>
    run(async () => {
      const result = validateGoalForm(name, targetText);
      if (!result.ok) {
        app.showNotification(t(FORM_ERROR_TEXT[result.error], { max: MAX_NAME_LENGTH }), "error");
        return;
      }
      if (current) await app.updateGoal({ ...current, name: result.name, targetAmount: result.targetAmount, icon });
      else await app.addGoal({ name: result.name, targetAmount: result.targetAmount, icon, color: NEW_GOAL_COLOR });
      close();
    }, "savings.saveError");

  const complete = () =>
    run(async () => {
      if (!current) return;
      await app.completeGoal(current.id);
      app.openDialog({ kind: "transactionSuccess", message: t("savings.completeSuccess", { name: current.name }) });
      close();
    }, "savings.completeError");

  const restore = () =>
    run(async () => {
      if (current) await app.restoreGoal(current.id);
    }, "savings.restoreError");

  const remove = () =>
    run(async () => {
      if (!current) return;
      await app.deleteGoal(current.id);
      close();
    }, "savings.deleteError");

  const moveMoney = (open: (goal: Goal) => void) => {
    if (!current) return;
    close();
    open(current);
  };

  return (
    <>
      {current && figures && (
        <div className="editor-card editor-side-card above" data-testid="goal-figures-card">
          <div className={`editor-figures${figures.target === null ? " none" : ""}`}>
            {figures.target === null
              ? t("savings.noTarget")
              : `${formatMoney(figures.saved, currency)} / ${formatMoney(figures.target, currency)}`}
          </div>
          <ProgressTrack percentage={figures.progress} color="var(--accent-cyan)" label={t("savings.progressLabel")} />
          {isGoalActive(current) ? (
            <div className="modal-actions goal-money-actions">
              <button
                type="button"
                className="block-btn"
                style={{ color: "var(--accent-cyan)" }}
                onClick={() => moveMoney(onDeposit)}
                data-testid="goal-open-deposit"
              >
                <Icon name="add" size={18} />
                {t("savings.deposit")}
              </button>
              <button
                type="button"
                className="block-btn"
                style={{ color: "var(--accent-coral)" }}
                onClick={() => moveMoney(onWithdraw)}
                data-testid="goal-open-withdraw"
              >
                <Icon name="remove" size={18} />
                {t("savings.withdraw")}
              </button>
            </div>
          ) : (
            <div className="modal-actions goal-money-actions">
              <span className="goal-completed-note" data-testid="goal-completed-note">
                <Icon name="task_alt" size={18} color="var(--accent-green)" />
                {t("savings.completedSpent", { amount: formatMoney(figures.saved, currency) })}
              </span>
              <button type="button" className="block-btn" onClick={restore} data-testid="goal-restore">
                <Icon name="replay" size={18} />
                {t("savings.restoreGoal")}
              </button>
            </div>
          )}
        </div>
      )}
      <div className="editor-card">
        <LoadingLayer />
        <ModalHeader
          icon={icon || "flag"}
          iconColor="var(--accent-cyan)"
          title={t(goal ? "savings.editGoal" : "savings.addGoal")}
          onClose={close}
        />
        <input
          className="text-field"
          type="text"
          placeholder={t("savings.goalNamePlaceholder")}
          aria-label={t("savings.goalNamePlaceholder")}
          value={name}
          data-testid="goal-name"
          onChange={(event) => setName(event.target.value)}
        />
        <AmountField
          value={targetText}
          onChange={setTargetText}
          currencySymbol={currencySymbol}
          label={t("savings.targetLabel")}
          onSubmit={submit}
          testId="goal-target"
        />
        <ChoiceRibbon
          choices={GOAL_ICONS}
          chosen={icon as (typeof GOAL_ICONS)[number]}
          onChoose={setIcon}
          label={t("savings.iconLabel")}
          nameOf={(choice) => choice.replaceAll("_", " ")}
          render={(choice) => <Icon name={choice} size={22} />}
        />
        <EditorActions
          editing={goal !== null}
          onDelete={() => setConfirmingDelete(true)}
          onCancel={close}
          onSubmit={submit}
          submitTestId="goal-submit"
        />
      </div>
      {current && figures?.reached && isGoalActive(current) && (
        <div className="editor-card editor-side-card below">
          <button
            type="button"
            className="block-btn goal-complete-btn"
            style={{ color: "var(--accent-green)" }}
            onClick={complete}
            data-testid="goal-complete"
          >
            <Icon name="task_alt" size={18} />
            {t("savings.completeGoal")}
          </button>
        </div>
      )}
      {current && (
        <ConfirmDialog
          open={confirmingDelete}
          title={t("common.delete")}
          message={t("savings.deleteConfirm", { name: current.name })}
          confirmText={t("common.delete")}
          onConfirm={remove}
          onClose={() => setConfirmingDelete(false)}
        />
      )}
    </>
  );
}
