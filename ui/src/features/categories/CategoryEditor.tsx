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
import type { Category, CategoryType } from "../../model/document";
import { effectiveLimit, limitColor, measureLimit, monthSpendingById } from "../../model/figures/categoryLimits";
import {
  CATEGORY_COLORS,
  CATEGORY_ICONS,
  DEFAULT_CATEGORY_ICON,
  startColorOf,
  validateCategoryForm,
  type CategoryFormError,
} from "../../model/rules/categories";
import { MAX_NAME_LENGTH } from "../../model/rules/money";
import { AmountField } from "../../ui/AmountField";
import "../../ui/blocks.css";
import { ChoiceRibbon } from "../../ui/ChoiceRibbon";
import { LoadingLayer } from "../../ui/LoadingLayer";
import { ModalHeader } from "../../ui/ModalHeader";
import { ProgressTrack } from "../../ui/ProgressTrack";

const FORM_ERROR_TEXT: Record<CategoryFormError, TextKey> = {
  emptyName: "categories.enterNameError",
  nameTooLong: "categories.nameTooLongError",
  duplicateName: "categories.duplicateNameError",
  invalidLimit: "categories.enterLimitError",
  limitTooLarge: "categories.limitTooLargeError",
};

export interface CategoryEditorProps {
  open: boolean;
  /** The category to change; a new one is made when absent. */
  category?: Category | null;
  initialType?: CategoryType;
  onClose: () => void;
}

export function CategoryEditor({ open, category, initialType = "expense", onClose }: CategoryEditorProps) {
  const t = useT();
  return (
    <Modal
      open={open}
      onClose={onClose}
      label={t(category ? "categories.editCategory" : "categories.addCategory")}
      cardClassName="editor-stack"
      testId="category-editor"
    >
      {(close) => <EditorCards category={category ?? null} initialType={initialType} close={close} />}
    </Modal>
  );
}

const pickEditorState = (state: AppState) => ({
  data: state.data,
  selectedMonthStr: state.selectedMonthStr,
  currency: state.currency,
  currencySymbol: state.currencySymbol,
  showNotification: state.showNotification,
  showFailure: state.showFailure,
  addCategory: state.addCategory,
  updateCategory: state.updateCategory,
  deleteCategory: state.deleteCategory,
});

function limitTextOf(category: Category | null): string {
  const limit = Number(category?.monthlyLimit);
  return category?.monthlyLimit != null && Number.isFinite(limit) && limit !== 0 ? String(limit) : "";
}

function EditorCards({ category, initialType, close }: { category: Category | null; initialType: CategoryType; close: () => void }) {
  const app = useApp(pickEditorState);
  const t = useT();
  const { currency, currencySymbol } = app;
  const startType = category?.type ?? initialType;
  const [name, setName] = useState(category?.name ?? "");
  const [type, setType] = useState<CategoryType>(startType);
  const [icon, setIcon] = useState(category?.icon || DEFAULT_CATEGORY_ICON);
  const [color, setColor] = useState(category?.color || startColorOf(startType));
  const [limitText, setLimitText] = useState(limitTextOf(category));
  const [confirmingDelete, setConfirmingDelete] = useState(false);
  const run = useStoreAction(app.showFailure);

  const spent = monthSpendingById(app.data.transactions, category?.id, app.selectedMonthStr);
  const measure = measureLimit(spent, effectiveLimit(limitText, category));
  const submit = () =>
    run(async () => {
      const result = validateCategoryForm({ name, type, icon, color, limitText }, app.data.categories, category?.id);
      if (!result.ok) {
        app.showNotification(t(FORM_ERROR_TEXT[result.error], { max: MAX_NAME_LENGTH }), "error");
        return;
      }
      if (category) await app.updateCategory({ ...category, ...result.fields });
      else await app.addCategory(result.fields);
      close();
    }, "categories.saveError");

  const remove = () =>
    run(async () => {
      if (!category) return;
      await app.deleteCategory(category.id);
      close();
    }, "categories.deleteError");

  return (
    <>
      {category && type === "expense" && (
        <div className="editor-card editor-side-card above" data-testid="category-limit-card">
          <div className={`editor-figures${measure.limit === null ? " none" : ""}`}>
            {measure.limit === null ? t("categories.noLimit") : `${formatMoney(spent, currency)} / ${formatMoney(measure.limit, currency)}`}
          </div>
          <ProgressTrack percentage={measure.percentage} color={limitColor(color, measure)} label={t("categories.limitProgress")} />
        </div>
      )}
      <div className="editor-card">
        <LoadingLayer />
        <ModalHeader
          icon={category ? "edit" : "category"}
          title={t(category ? "categories.editCategory" : "categories.addCategory")}
          onClose={close}
        />
        <div className="toggle-row" role="radiogroup" aria-label={t("categories.typeLabel")}>
          {(["expense", "income"] as const).map((option) => (
            <button
              key={option}
              type="button"
              role="radio"
              aria-checked={type === option}
              className={`block-btn${type === option ? " active" : ""}`}
              style={type === option ? { color: option === "expense" ? "var(--accent-coral)" : "var(--accent-green)" } : undefined}
              onClick={() => setType(option)}
            >
              {t(option === "expense" ? "categories.expenseType" : "categories.incomeType")}
            </button>
          ))}
        </div>
        <input
          className="text-field"
          type="text"
          placeholder={t("categories.namePlaceholder")}
          aria-label={t("categories.namePlaceholder")}
          value={name}
          data-testid="category-name"
          onChange={(event) => setName(event.target.value)}
        />
        {type === "expense" && (
          <AmountField
            value={limitText}
            onChange={setLimitText}
            currencySymbol={currencySymbol}
            label={t("categories.limitLabel")}
            onSubmit={submit}
            testId="category-limit"
          />
        )}
        <ChoiceRibbon
          choices={CATEGORY_ICONS}
          chosen={icon as (typeof CATEGORY_ICONS)[number]}
          onChoose={setIcon}
          label={t("categories.iconLabel")}
          nameOf={(choice) => choice.replaceAll("_", " ")}
          render={(choice) => <Icon name={choice} size={22} />}
          testId="category-icons"
        />
        <ChoiceRibbon
          choices={CATEGORY_COLORS}
          chosen={color as (typeof CATEGORY_COLORS)[number]}
          onChoose={setColor}
          label={t("categories.colorLabel")}
          nameOf={(choice) => choice}
          render={(choice, chosen) => (
            <span className="color-disc" style={{ background: choice }}>
              {chosen && <Icon name="check" size={14} color="#1E1E1E" />}
            </span>
          )}
          testId="category-colors"
        />
        <EditorActions
          editing={category !== null}
          onDelete={() => setConfirmingDelete(true)}
          onCancel={close}
          onSubmit={submit}
          submitTestId="category-submit"
        />
      </div>
      {category && (
        <ConfirmDialog
          open={confirmingDelete}
          title={t("common.delete")}
          message={t("categories.deleteConfirm", { name: category.name })}
          confirmText={t("common.delete")}
          onConfirm={remove}
          onClose={() => setConfirmingDelete(false)}
        />
      )}
    </>
  );
}
