import { useRef } from "react";
import { Icon } from "./Icon";
import "./blocks.css";

export interface SearchBoxProps {
  value: string;
  onChange: (text: string) => void;
  placeholder: string;
  /** Accessible name of the clear button. */
  clearLabel: string;
  testId?: string;
}

/** A search field with its glyph and, while it holds text, a clear button. */
export function SearchBox({ value, onChange, placeholder, clearLabel, testId }: SearchBoxProps) {
  const inputRef = useRef<HTMLInputElement>(null);
  return (
    <div className="search-input">
      <Icon name="search" size={18} />
      <input
        ref={inputRef}
        type="search"
        autoComplete="off"
        spellCheck={false}
        placeholder={placeholder}
        aria-label={placeholder}
        value={value}
        data-testid={testId}
        onChange={(event) => onChange(event.target.value)}
      />
      {value !== "" && (
        <button
          type="button"
          className="search-clear"
          aria-label={clearLabel}
          title={clearLabel}
          onClick={() => {
            onChange("");
            inputRef.current?.focus();
          }}
        >
          <Icon name="close" size={16} />
        </button>
      )}
    </div>
  );
}
