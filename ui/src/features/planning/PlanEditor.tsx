import { useState } from "react";
import { useStoreAction } from "../../ui/useStoreAction";
import { EditorActions } from "../../ui/EditorActions";
import type { TextKey } from "../../ui/i18n";
import type { AppState } from "../../store/types";
import { useT } from "../../ui/LanguageContext";
import { useApp } from "../../binding/AppContext";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { Modal } from "../../ui/Modal";
import { MAX_NAME_LENGTH } from "../../model/rules/money";
import type { PlannedExpense } from "../../model/document";
import { validatePlanForm, type PlanFormError, type Repeat } from "../../model/rules/planning";
import { amountFieldText } from "../../model/rules/amountText";
import { AmountField } from "../../ui/AmountField";
import { DatePicker } from "../../ui/DatePicker";
import { useDatePickerTexts } from "../../ui/useDatePickerTexts";
import { ModalHeader } from "../../ui/ModalHeader";
import "../../ui/blocks.css";
import { LoadingLayer } from "../../ui/LoadingLayer";

const FORM_ERROR_TEXT: Record<PlanFormError, TextKey> = {
  emptyTitle: "planning.enterTitleError",
  titleTooLong: "planning.titleTooLongError",
  invalidAmount: "planning.enterAmountError",
  amountTooLarge: "planning.amountTooLargeError",
  invalidDate: "planning.enterDateError",
};

const REPEAT_CHOICES: { id: Repeat | "none"; text: TextKey }[] = [
  { id: "none", text: "planning.repeatNone" },
  { id: "monthly", text: "planning.repeatMonthly" },
  { id: "yearly", text: "planning.repeatYearly" },
];

const pickEditorState = (state: AppState) => ({
  categories: state.data.categories,
  currencySymbol: state.currencySymbol,
  showNotification: state.showNotification,
  showFailure: state.showFailure,
  addPlannedExpense: state.addPlannedExpense,
  updatePlannedExpense: state.updatePlannedExpense,
  deletePlannedExpense: state.deletePlannedExpense,
});

export interface PlanEditorProps {
  open: boolean;
  payment: PlannedExpense | null;
  /** Due date a new payment starts on. */
  todayKey: string;
  onClose: () => void;
}

export function PlanEditor({ open, payment, todayKey, onClose }: PlanEditorProps) {
  const t = useT();
  const title = t(payment ? "planning.editPayment" : "planning.addPayment");
  return (
    <Modal open={open} onClose={onClose} label={title} cardClassName="editor-stack" testId="plan-editor">
      {(close) => <EditorCard payment={payment} todayKey={todayKey} title={title} close={close} />}
    </Modal>
  );
}

function EditorCard({
  payment,
  todayKey,
  title,
  close,
}: {
  payment: PlannedExpense | null;
  todayKey: string;
  title: string;
  close: () => void;
}) {
  const app = useApp(pickEditorState);
  const t = useT();
  const datePickerTexts = useDatePickerTexts();
  const { currencySymbol } = app;
  const [name, setName] = useState(payment?.title ?? "");
  const [amountText, setAmountText] = useState(amountFieldText(payment?.amount));
  const [date, setDate] = useState(payment?.date ?? todayKey);
  const [categoryId, setCategoryId] = useState(payment?.categoryId ?? "");
  const [repeat, setRepeat] = useState<Repeat | "none">(payment?.repeat ?? "none");
  const [confirmingDelete, setConfirmingDelete] = useState(false);
  const run = useStoreAction(app.showFailure);
  const expenseCategories = app.categories.filter((category) => category.type === "expense");

  const submit = () =>
    run(async () => {
      const result = validatePlanForm(
        { title: name, amountText, date, categoryId: categoryId || undefined, repeat: repeat === "none" ? undefined : repeat },
        new Set(app.categories.map((category) => category.id)),
      );
      if (!result.ok) {
        app.showNotification(t(FORM_ERROR_TEXT[result.error], { max: MAX_NAME_LENGTH }), "error");
        return;
      }
      if (payment) await app.updatePlannedExpense(payment.id, result.fields);
      else await app.addPlannedExpense(result.fields);
      close();
    }, "planning.saveError");

  const remove = () =>
    run(async () => {
      if (!payment) return;
      await app.deletePlannedExpense(payment.id);
      close();
    }, "planning.deleteError");

  return (
    <div className="editor-card">
      <LoadingLayer />
      <ModalHeader icon={payment ? "edit" : "event_upcoming"} title={title} onClose={close} />
      <input
        className="text-field"
        type="text"
        placeholder={t("planning.titlePlaceholder")}
        aria-label={t("planning.titlePlaceholder")}
        value={name}
        data-testid="plan-title"
        onChange={(event) => setName(event.target.value)}
      />
      <AmountField
        value={amountText}
        onChange={setAmountText}
        currencySymbol={currencySymbol}
        label={t("planning.amountLabel")}
        testId="plan-amount"
      />
      <DatePicker value={date} onChange={setDate} texts={datePickerTexts} />
      <div className="plan-editor-row">
        <select
          className="text-field"
          aria-label={t("planning.categoryLabel")}
          value={categoryId}
          data-testid="plan-category"
          onChange={(event) => setCategoryId(event.target.value)}
        >
          <option value="">{t("planning.noCategory")}</option>
          {expenseCategories.map((category) => (
            <option key={category.id} value={category.id}>
              {category.name}
            </option>
          ))}
        </select>
      </div>
      <div className="toggle-row" role="radiogroup" aria-label={t("planning.repeatLabel")}>
        {REPEAT_CHOICES.map((choice) => (
          <button
            key={choice.id}
            type="button"
            role="radio"
            aria-checked={repeat === choice.id}
            className={`block-btn${repeat === choice.id ? " active" : ""}`}
            style={repeat === choice.id ? { color: "var(--accent-cyan)" } : undefined}
            onClick={() => setRepeat(choice.id)}
            data-testid={`plan-repeat-${choice.id}`}
          >
            {t(choice.text)}
          </button>
        ))}
      </div>
      <EditorActions
        editing={payment !== null}
        onDelete={() => setConfirmingDelete(true)}
        onCancel={close}
        onSubmit={submit}
        submitTestId="plan-submit"
      />
      {payment && (
        <ConfirmDialog
          open={confirmingDelete}
          title={t("common.delete")}
          message={t("planning.deleteConfirm", { name: payment.title })}
          confirmText={t("common.delete")}
          onConfirm={remove}
          onClose={() => setConfirmingDelete(false)}
        />
      )}
    </div>
  );
}
