import { useEffect, useMemo, useRef, useState, type PointerEvent, type ReactNode, type Ref } from "react";
import { useApp } from "../../binding/AppContext";
import type { Category, Goal, Transaction } from "../../model/document";
import { monthList } from "../../model/queries/monthList";
import { COLORS } from "../../model/rules/rowLooks";
import {
  categoryTotals,
  checkForm,
  editedTransaction,
  FORM_TYPES,
  newTransactionFromForm,
  NOTE_MAX_LENGTH,
  offeredCategories,
  offeredGoals,
  startForm,
  withType,
  type FormMode,
  type FormType,
  type TransactionFormState,
} from "../../model/rules/transactionForm";
import { AmountField } from "../../ui/AmountField";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { DatePicker } from "../../ui/DatePicker";
import { formatMoney } from "../../ui/format";
import { Icon } from "../../ui/Icon";
import { useT } from "../../ui/LanguageContext";
import { Modal } from "../../ui/Modal";
import { ModalHeader } from "../../ui/ModalHeader";
import { useDatePickerTexts } from "../../ui/useDatePickerTexts";

const LOADING_COVER_MS = 300;
/** The note's counter appears once the text nears its limit. */
const NOTE_COUNTER_FROM = NOTE_MAX_LENGTH - 100;

const TYPE_LOOK: Record<FormType, { text: "tx.expense" | "tx.income" | "tx.saving"; color: string }> = {
  expense: { text: "tx.expense", color: COLORS.coral },
  income: { text: "tx.income", color: COLORS.green },
  saving: { text: "tx.saving", color: COLORS.cyan },
};

export interface TransactionEditorProps {
  open: boolean;
  mode: FormMode;
  /** The record being edited; absent when adding. */
  record?: Transaction;
  /** The add dialog's start date; today when absent. */
  initialDate?: string;
  /** Reported after the exit animation. */
  onClose: () => void;
  /** An add went through: the caller shows the success overlay. */
  onAdded: () => void;
}

/** The add and edit transaction dialogs. Each mount starts the form afresh. */
export function TransactionEditor({ open, mode, record, initialDate, onClose, onAdded }: TransactionEditorProps) {
  const t = useT();
  const title = t(mode === "add" ? "tx.addTitle" : "tx.editTitle");
  return (
    <Modal open={open} onClose={onClose} label={title} cardClassName="tx-card" testId={`tx-dialog-${mode}`}>
      {(close) => <EditorBody mode={mode} record={record} initialDate={initialDate} title={title} close={close} onAdded={onAdded} />}
    </Modal>
  );
}

interface EditorBodyProps {
  mode: FormMode;
  record?: Transaction;
  initialDate?: string;
  title: string;
  close: () => void;
  onAdded: () => void;
}

function EditorBody({ mode, record, initialDate, title, close, onAdded }: EditorBodyProps) {
  const t = useT();
  const app = useApp((state) => ({
    data: state.data,
    selectedMonthStr: state.selectedMonthStr,
    currency: state.currency,
    currencySymbol: state.currencySymbol,
    addTransaction: state.addTransaction,
    updateTransaction: state.updateTransaction,
    deleteTransaction: state.deleteTransaction,
    showNotification: state.showNotification,
    showFailure: state.showFailure,
  }));
  const [form, setForm] = useState<TransactionFormState>(() => startForm(new Date(), record, initialDate));
  const [listKey, setListKey] = useState(0);
  const [busy, setBusy] = useState(false);
  const [confirmingDelete, setConfirmingDelete] = useState(false);
  const coverState = useLoadingCover();
  const datePickerTexts = useDatePickerTexts();

  const categories = useMemo(
    () => (form.type === "saving" ? [] : offeredCategories(app.data.categories, form.type, mode)),
    [app.data.categories, form.type, mode],
  );
  // Chosen by the stored record only: choosing another goal in the list does not make a completed one appear.
  const goals = useMemo(() => offeredGoals(app.data.goals, record?.goalId), [app.data.goals, record?.goalId]);
  const totals = useMemo(
    () => categoryTotals(monthList(app.data.transactions, app.selectedMonthStr)),
    [app.data.transactions, app.selectedMonthStr],
  );

  const chooseType = (type: FormType) => {
    if (type === form.type) return;
    setForm((current) => withType(current, type));
    setListKey((key) => key + 1);
  };

  const submit = async () => {
    if (busy) return;
    const check = checkForm(form, { goals, offeredCategoryCount: categories.length, storedNote: record?.description }, new Date());
    if (!check.ok) {
      app.showNotification(t(check.error), "error");
      return;
    }
    setBusy(true);
    try {
      if (mode === "add") {
        await app.addTransaction(newTransactionFromForm(form, check));
        onAdded();
      } else if (record) {
        await app.updateTransaction(editedTransaction(record, form, check));
        close();
      }
    } catch (error) {
      app.showFailure(error, mode === "add" ? "tx.errorSaving" : "tx.errorUpdating");
    } finally {
      setBusy(false);
    }
  };

  const remove = async () => {
    if (!record) return;
    try {
      await app.deleteTransaction(record.id);
      close();
    } catch (error) {
      app.showFailure(error, "tx.errorDeleting");
    }
  };

  return (
    <>
      {coverState !== "gone" && (
        <div className={`modal-loading-overlay${coverState === "fading" ? " fade-out" : ""}`}>
          <div className="app-spinner" />
        </div>
      )}
      <ModalHeader
        icon={mode === "add" ? "attach_money" : "edit"}
        title={title}

        onClose={close}
      />
      <div className="tx-type-row" role="group" aria-label={t("tx.typeLabel")}>
        {FORM_TYPES.map((type) => {
          const active = form.type === type;
          const press = () => chooseType(type);
          return (
            <button
              key={type}
              type="button"
              className={`block-btn tx-type-btn${active ? " active" : ""}`}
              aria-pressed={active}
              // An opaque tint on the page's darkest surface keeps the accent text above 4.5:1 in every theme.
              style={
                active
                  ? { color: TYPE_LOOK[type].color, background: `color-mix(in srgb, ${TYPE_LOOK[type].color} 16%, var(--bg-surface))` }
                  : undefined
              }
              data-testid={`tx-type-${type}`}
              onPointerDown={mode === "add" ? (event: PointerEvent) => event.button === 0 && press() : undefined}
              onClick={press}
            >
              {t(TYPE_LOOK[type].text)}
            </button>
          );
        })}
      </div>
      <AmountField
        value={form.amountText}
        onChange={(amountText) => setForm((current) => ({ ...current, amountText }))}
        currencySymbol={app.currencySymbol}
        label={t("tx.amountLabel")}
        onSubmit={() => void submit()}
        autoFocus
        testId="tx-amount"
      />
      <div
        key={listKey}
        className="tx-choice-list list-fade-in"
        role="group"
        aria-label={t(form.type === "saving" ? "home.goals" : "home.categories")}
      >
        {form.type === "saving" ? (
          <GoalChoices
            goals={goals}
            chosen={form.goalId}
            currency={app.currency}
            onChoose={(goalId) => setForm((current) => ({ ...current, goalId }))}
            emptyText={t("tx.noGoals")}
          />
        ) : (
          <CategoryChoices
            categories={categories}
            income={form.type === "income"}
            totals={totals}
            chosen={form.categoryId}
            currency={app.currency}
            currencySymbol={app.currencySymbol}
            onChoose={(categoryId) => setForm((current) => ({ ...current, categoryId }))}
            emptyText={t("tx.noCategories")}
          />
        )}
      </div>
      <DatePicker value={form.date} onChange={(date) => setForm((current) => ({ ...current, date }))} texts={datePickerTexts} />
      <NoteField value={form.note} onChange={(note) => setForm((current) => ({ ...current, note }))} />
      <div className="modal-actions">
        {mode === "edit" && (
          <button
            type="button"
            className="block-btn"
            style={{ color: COLORS.coral }}
            onClick={() => setConfirmingDelete(true)}
            data-testid="tx-delete"
          >
            {t("common.delete")}
          </button>
        )}
        <button type="button" className="block-btn" style={mode === "edit" ? { color: COLORS.yellow } : undefined} onClick={close}>
          {t("common.cancel")}
        </button>
        <button
          type="button"
          className="block-btn tx-submit"
          style={{ color: COLORS.primary }}
          disabled={busy}
          onClick={() => void submit()}
          data-testid="tx-submit"
        >
          {t(mode === "add" ? "common.add" : "common.save")}
        </button>
      </div>
      <ConfirmDialog
        open={confirmingDelete}
        title={t("tx.deleteTitle")}
        message={t("tx.deleteConfirm")}
        confirmText={t("common.delete")}
        onConfirm={() => void remove()}
        onClose={() => setConfirmingDelete(false)}
      />
    </>
  );
}

function NoteField({ value, onChange }: { value: string; onChange: (note: string) => void }) {
  const t = useT();
  // A longer note written elsewhere stays whole; the field only stops it from growing.
  const limit = Math.max(NOTE_MAX_LENGTH, value.length);
  return (
    <label className="tx-note">
      <input
        className="text-field tx-note-input"
        type="text"
        maxLength={limit}
        placeholder={t("tx.notePlaceholder")}
        aria-label={t("tx.noteLabel")}
        value={value}
        onChange={(event) => onChange(event.target.value)}
        data-testid="tx-note"
      />
      {value.length >= NOTE_COUNTER_FROM && (
        <span className={`tx-note-count${value.length > NOTE_MAX_LENGTH ? " over" : ""}`} aria-live="polite" data-testid="tx-note-count">
          {value.length}/{NOTE_MAX_LENGTH}
        </span>
      )}
    </label>
  );
}

/** The cover over a freshly opened card: shown for 300 ms, then faded out over 300 ms. */
function useLoadingCover(): "shown" | "fading" | "gone" {
  const [state, setState] = useState<"shown" | "fading" | "gone">("shown");
  useEffect(() => {
    const fade = setTimeout(() => setState("fading"), LOADING_COVER_MS);
    const gone = setTimeout(() => setState("gone"), LOADING_COVER_MS * 2);
    return () => {
      clearTimeout(fade);
      clearTimeout(gone);
    };
  }, []);
  return state;
}

interface CategoryChoicesProps {
  categories: readonly Category[];
  income: boolean;
  totals: ReadonlyMap<string, number>;
  chosen: string;
  currency: string;
  currencySymbol: string;
  onChoose: (id: string) => void;
  emptyText: string;
}

function CategoryChoices({ categories, income, totals, chosen, currency, currencySymbol, onChoose, emptyText }: CategoryChoicesProps) {
  const chosenRef = useScrollChosenIntoView();
  if (categories.length === 0) return <EmptyChoice icon="category" text={emptyText} />;
  const color = income ? COLORS.green : COLORS.coral;
  return (
    <>
      {categories.map((category) => {
        const total = totals.get(category.id) ?? 0;
        const active = category.id === chosen;
        return (
          <ChoiceRow
            key={category.id}
            ref={active ? chosenRef : undefined}
            active={active}
            onChoose={() => onChoose(category.id)}
            icon={<Icon name={category.icon || (income ? "payments" : "shopping_bag")} size={18} color={color} />}
            name={category.name}
            figure={total > 0 ? `${income ? "+" : "-"} ${formatMoney(total, currency)}` : `0 ${currencySymbol}`}
          />
        );
      })}
    </>
  );
}

interface GoalChoicesProps {
  goals: readonly Goal[];
  chosen: string;
  currency: string;
  onChoose: (id: string) => void;
  emptyText: string;
}

function GoalChoices({ goals, chosen, currency, onChoose, emptyText }: GoalChoicesProps) {
  const chosenRef = useScrollChosenIntoView();
  if (goals.length === 0) return <EmptyChoice icon="savings" text={emptyText} />;
  return (
    <>
      {goals.map((goal) => {
        const active = goal.id === chosen;
        return (
          <ChoiceRow
            key={goal.id}
            ref={active ? chosenRef : undefined}
            active={active}
            onChoose={() => onChoose(goal.id)}
            icon={<Icon name={goal.icon || "savings"} size={18} color={COLORS.cyan} />}
            name={goal.name}
            figure={formatMoney(Number(goal.currentAmount) || 0, currency)}
            figureColor={COLORS.cyan}
          />
        );
      })}
    </>
  );
}

interface ChoiceRowProps {
  active: boolean;
  onChoose: () => void;
  icon: ReactNode;
  name: string;
  figure: string;
  figureColor?: string;
  ref?: Ref<HTMLButtonElement>;
}

function ChoiceRow({ active, onChoose, icon, name, figure, figureColor, ref }: ChoiceRowProps) {
  return (
    <button ref={ref} type="button" className={`block-row tx-choice${active ? " active" : ""}`} aria-pressed={active} onClick={onChoose}>
      {icon}
      <span className="tx-choice-name" dir="auto">
        {name}
      </span>
      <span className="tx-choice-figure" style={figureColor ? { color: figureColor } : undefined}>
        {figure}
      </span>
    </button>
  );
}

function EmptyChoice({ icon, text }: { icon: string; text: string }) {
  return (
    <div className="block-row non-interactive tx-choice-empty">
      <Icon name={icon} size={18} />
      <span>{text}</span>
    </div>
  );
}

/** An edited record's choice may sit below the five visible rows. */
function useScrollChosenIntoView() {
  const ref = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    ref.current?.scrollIntoView({ block: "nearest" });
    // Only when the list appears: a click on a row must not move the list under the pointer.
  }, []);
  return ref;
}
