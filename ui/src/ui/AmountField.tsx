import { useEffect, useRef } from "react";
import { cleanAmountText } from "../model/rules/amountText";
import "./blocks.css";

export interface AmountFieldProps {
  value: string;
  /** Receives the text already cleaned: digits and one separator with at most two digits after it. */
  onChange: (text: string) => void;
  /** Shown inside the field's right end. */
  currencySymbol: string;
  /** Accessible name of the field. */
  label: string;
  /** Enter in the field. */
  onSubmit?: () => void;
  autoFocus?: boolean;
  testId?: string;
}

/** A money field: one large line that keeps only what an amount can hold. */
export function AmountField({ value, onChange, currencySymbol, label, onSubmit, autoFocus, testId }: AmountFieldProps) {
  const inputRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (autoFocus) inputRef.current?.focus({ preventScroll: true });
  }, [autoFocus]);
  return (
    <label className="amount-field">
      <input
        ref={inputRef}
        type="text"
        inputMode="decimal"
        autoComplete="off"
        spellCheck={false}
        placeholder="0"
        aria-label={label}
        value={value}
        data-testid={testId}
        onChange={(event) => onChange(cleanAmountText(event.target.value))}
        onKeyDown={(event) => {
          if (event.key === "Enter" && onSubmit) {
            event.preventDefault();
            onSubmit();
          }
        }}
      />
      <span className="amount-field-symbol" aria-hidden="true">
        {currencySymbol}
      </span>
    </label>
  );
}
