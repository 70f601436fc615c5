import { useState } from "react";
import { useApp } from "../../binding/AppContext";
import type { Category } from "../../model/document";
import type { NewStatementRule } from "../../model/operations";
import { RULE_TEXT_MAX_LENGTH, ruleProblem, type RuleProblem } from "../../model/statement/categoryRules";
import type { StatementRule } from "../../model/statement/statement";
import { readOptionalAmount } from "../../model/rules/money";
import { COLORS } from "../../model/rules/rowLooks";
import type { TextKey } from "../../ui/i18n";
import { Icon } from "../../ui/Icon";
import { useT } from "../../ui/LanguageContext";
import { Modal } from "../../ui/Modal";
import { ModalHeader } from "../../ui/ModalHeader";
import "./rules.css";

const FIELDS: readonly StatementRule["field"][] = ["description", "payee", "any"];
const MATCHES: readonly StatementRule["match"][] = ["contains", "equals", "pattern"];

interface RuleForm {
  field: StatementRule["field"];
  match: StatementRule["match"];
  text: string;
  sign: "" | "income" | "expense";
  minText: string;
  maxText: string;
  categoryId: string;
}

const EMPTY_FORM: RuleForm = { field: "any", match: "contains", text: "", sign: "", minText: "", maxText: "", categoryId: "" };

function formOf(rule: StatementRule): RuleForm {
  return {
    field: rule.field,
    match: rule.match,
    text: rule.text,
    sign: rule.sign ?? "",
    minText: rule.minAmount === undefined ? "" : String(rule.minAmount),
    maxText: rule.maxAmount === undefined ? "" : String(rule.maxAmount),
    categoryId: rule.categoryId,
  };
}

type FormReading = { ok: true; fields: NewStatementRule } | { ok: false; problem: TextKey };

const PROBLEM_TEXT: Record<RuleProblem, TextKey> = {
  noCategory: "rules.chooseCategory",
  emptyText: "rules.problem.emptyText",
  textTooLong: "rules.problem.textTooLong",
  badPattern: "rules.problem.badPattern",
  slowPattern: "rules.problem.slowPattern",
  badAmountRange: "rules.problem.badAmountRange",
};

/** The rule a form describes, or the first thing wrong with it in words. */
function readForm(form: RuleForm): FormReading {
  const min = readOptionalAmount(form.minText);
  const max = readOptionalAmount(form.maxText);
  if (!min.ok || !max.ok) return { ok: false, problem: "rules.problem.badAmountRange" };
  const fields: NewStatementRule = { field: form.field, match: form.match, text: form.text.trim(), categoryId: form.categoryId };
  if (form.sign) fields.sign = form.sign;
  if (min.amount !== null) fields.minAmount = min.amount;
  if (max.amount !== null) fields.maxAmount = max.amount;
  const problem = ruleProblem(fields);
  return problem ? { ok: false, problem: PROBLEM_TEXT[problem] } : { ok: true, fields };
}

/** The category rules in the order they are tried: add, edit, delete and move. */
export default function RulesDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const t = useT();
  return (
    <Modal open={open} onClose={onClose} label={t("rules.title")} cardClassName="rules-card" testId="rules-dialog">
      {(close) => (
        <>
          <ModalHeader icon="rule" title={t("rules.title")} onClose={close} />
          <RuleList />
        </>
      )}
    </Modal>
  );
}

function RuleList() {
  const t = useT();
  const app = useApp((state) => ({
    rules: state.data.statementRules,
    categories: state.data.categories,
    addStatementRule: state.addStatementRule,
    updateStatementRule: state.updateStatementRule,
    deleteStatementRule: state.deleteStatementRule,
    reorderStatementRules: state.reorderStatementRules,
    showNotification: state.showNotification,
    showFailure: state.showFailure,
  }));
  // null: no form open; "new": adding; else the id of the rule being edited.
  const [editing, setEditing] = useState<string | null>(null);
  const rules = [...(app.rules ?? [])].sort((a, b) => (Number(a.order) || 0) - (Number(b.order) || 0));
  const categoryName = (id: string) => app.categories.find((category) => category.id === id)?.name ?? "—";

  const run = async (work: () => Promise<void>) => {
    try {
      await work();
      return true;
    } catch (error) {
      app.showFailure(error, "rules.saveFailed");
      return false;
    }
  };

  const move = (index: number, step: number) => {
    const ids = rules.map((rule) => rule.id);
    [ids[index], ids[index + step]] = [ids[index + step], ids[index]];
    void run(() => app.reorderStatementRules(ids));
  };

  const save = async (form: RuleForm, rule: StatementRule | null) => {
    const reading = readForm(form);
    if (!reading.ok) {
      app.showNotification(t(reading.problem), "error");
      return;
    }
    const saved = await run(() => {
      if (!rule) return app.addStatementRule(reading.fields);
      const edited: StatementRule = { ...rule, ...reading.fields };
      for (const key of ["sign", "minAmount", "maxAmount"] as const) if (!(key in reading.fields)) delete edited[key];
      return app.updateStatementRule(edited);
    });
    if (saved) setEditing(null);
  };

  return (
    <div className="rules-body">
      {rules.length === 0 && editing === null && <p className="rules-empty">{t("rules.empty")}</p>}
      <ol className="rules-list" data-testid="rules-list">
        {rules.map((rule, index) =>
          editing === rule.id ? (
            <li key={rule.id}>
              <RuleEditor
                start={formOf(rule)}
                categories={app.categories}
                onSave={(form) => void save(form, rule)}
                onCancel={() => setEditing(null)}
              />
            </li>
          ) : (
            <li key={rule.id} className="block-row rules-row" data-testid="rules-row">
              <span className="rules-text" dir="auto">
                {t(`rules.field.${rule.field}` as TextKey)} {t(`rules.match.${rule.match}` as TextKey)} "{rule.text}"
              </span>
              <Icon name="arrow_forward" size={16} />
              <span className="rules-category">{categoryName(rule.categoryId)}</span>
              <button
                type="button"
                className="icon-btn"
                aria-label={t("rules.moveUp")}
                disabled={index === 0}
                onClick={() => move(index, -1)}
              >
                <Icon name="arrow_upward" size={18} />
              </button>
              <button
                type="button"
                className="icon-btn"
                aria-label={t("rules.moveDown")}
                disabled={index === rules.length - 1}
                onClick={() => move(index, 1)}
              >
                <Icon name="arrow_downward" size={18} />
              </button>
              <button
                type="button"
                className="icon-btn"
                aria-label={t("rules.edit")}
                onClick={() => setEditing(rule.id)}
                data-testid="rules-edit"
              >
                <Icon name="edit" size={18} />
              </button>
              <button
                type="button"
                className="icon-btn"
                aria-label={t("rules.delete")}
                style={{ color: COLORS.coral }}
                onClick={() => void run(() => app.deleteStatementRule(rule.id))}
                data-testid="rules-delete"
              >
                <Icon name="delete" size={18} />
              </button>
            </li>
          ),
        )}
      </ol>
      {editing === "new" ? (
        <RuleEditor
          start={EMPTY_FORM}
          categories={app.categories}
          onSave={(form) => void save(form, null)}
          onCancel={() => setEditing(null)}
        />
      ) : (
        <button
          type="button"
          className="block-btn rules-add"
          style={{ color: COLORS.primary }}
          onClick={() => setEditing("new")}
          data-testid="rules-add"
        >
          <Icon name="add" size={20} />
          {t("rules.add")}
        </button>
      )}
    </div>
  );
}

interface RuleEditorProps {
  start: RuleForm;
  categories: readonly Category[];
  onSave: (form: RuleForm) => void;
  onCancel: () => void;
}

function RuleEditor({ start, categories, onSave, onCancel }: RuleEditorProps) {
  const t = useT();
  const [form, setForm] = useState(start);
  const set = <K extends keyof RuleForm>(key: K, value: RuleForm[K]) => setForm((current) => ({ ...current, [key]: value }));
  return (
    <form
      className="rules-editor"
      data-testid="rules-editor"
      onSubmit={(event) => {
        event.preventDefault();
        onSave(form);
      }}
    >
      <label>
        {t("rules.field")}
        <select value={form.field} onChange={(event) => set("field", event.target.value as RuleForm["field"])} data-testid="rules-field">
          {FIELDS.map((field) => (
            <option key={field} value={field}>
              {t(`rules.field.${field}` as TextKey)}
            </option>
          ))}
        </select>
      </label>
      <select
        aria-label={t("rules.text")}
        value={form.match}
        onChange={(event) => set("match", event.target.value as RuleForm["match"])}
        data-testid="rules-match"
      >
        {MATCHES.map((match) => (
          <option key={match} value={match}>
            {t(`rules.match.${match}` as TextKey)}
          </option>
        ))}
      </select>
      <input
        className="text-field"
        type="text"
        maxLength={RULE_TEXT_MAX_LENGTH}
        placeholder={t("rules.text")}
        aria-label={t("rules.text")}
        value={form.text}
        onChange={(event) => set("text", event.target.value)}
        autoFocus
        data-testid="rules-text"
      />
      <label>
        {t("rules.sign")}
        <select value={form.sign} onChange={(event) => set("sign", event.target.value as RuleForm["sign"])} data-testid="rules-sign">
          <option value="">{t("rules.sign.any")}</option>
          <option value="expense">{t("tx.typeExpense")}</option>
          <option value="income">{t("tx.typeIncome")}</option>
        </select>
      </label>
      <input
        className="text-field rules-amount"
        inputMode="decimal"
        placeholder={t("rules.minAmount")}
        aria-label={t("rules.minAmount")}
        value={form.minText}
        onChange={(event) => set("minText", event.target.value)}
      />
      <input
        className="text-field rules-amount"
        inputMode="decimal"
        placeholder={t("rules.maxAmount")}
        aria-label={t("rules.maxAmount")}
        value={form.maxText}
        onChange={(event) => set("maxText", event.target.value)}
      />
      <label>
        {t("rules.category")}
        <select value={form.categoryId} onChange={(event) => set("categoryId", event.target.value)} data-testid="rules-category">
          <option value="">{t("rules.chooseCategory")}</option>
          {categories.map((category) => (
            <option key={category.id} value={category.id}>
              {category.name}
            </option>
          ))}
        </select>
      </label>
      <div className="modal-actions">
        <button type="button" className="block-btn" onClick={onCancel}>
          {t("common.cancel")}
        </button>
        <button type="submit" className="block-btn" style={{ color: COLORS.primary }} data-testid="rules-save">
          {t("common.save")}
        </button>
      </div>
    </form>
  );
}
