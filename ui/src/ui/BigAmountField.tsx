import { filterAmountInput, parseAmount } from "../core/format";
import "./editorCards.css";

export interface BigAmountFieldProps {
  value: string;
  onChange: (text: string) => void;
  currencySymbol: string;
  label: string;
  testId?: string;
  autoFocus?: boolean;
}

/** A 48 px amount field; what is typed is cleaned to digits and one separator with two decimals. */
export function BigAmountField({ value, onChange, currencySymbol, label, testId, autoFocus }: BigAmountFieldProps) {
  return (
    <label className="big-amount-field">
      <input
        type="text"
        inputMode="decimal"
        placeholder="0"
        aria-label={label}
        value={value}
        autoFocus={autoFocus}
        data-testid={testId}
        onChange={(event) => onChange(filterAmountInput(event.target.value))}
      />
      <span className="big-amount-field-symbol" aria-hidden="true">
        {currencySymbol}
      </span>
    </label>
  );
}

/** The field's amount: null while it holds only white space, NaN when it does not read as a number. */
export function fieldAmount(text: string): number | null {
  return text.trim() === "" ? null : parseAmount(text);
}
