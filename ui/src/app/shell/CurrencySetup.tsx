import { useState, type KeyboardEvent } from "react";
import { useApp } from "../AppContext";
import { errorText } from "../../host/bridge";
import { CURRENCIES, type CurrencyCode } from "../../ui/format";
import { Icon } from "../../ui/Icon";
import { FrameScreen } from "./FrameScreen";

/** First run of an account: the one-time choice of its currency. */
export function CurrencySetup() {
  const { language, completeCurrencySetup, runWithLoadingTransition, showNotification } = useApp();
  const [chosen, setChosen] = useState<CurrencyCode>("RUB");
  const [busy, setBusy] = useState(false);
  const ru = language === "ru";

  const confirm = async () => {
    setBusy(true);
    try {
      await runWithLoadingTransition(() => completeCurrencySetup(chosen));
    } catch (error) {
      showNotification(errorText(error) || "Error saving currency", "error");
      setBusy(false);
    }
  };

  // Arrow keys move the choice within the row, as in any radio group; Enter goes on.
  const onChoiceKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      if (!busy) void confirm();
      return;
    }
    const step = { ArrowLeft: -1, ArrowUp: -1, ArrowRight: 1, ArrowDown: 1 }[event.key];
    if (!step) return;
    event.preventDefault();
    const index = CURRENCIES.findIndex((currency) => currency.code === chosen);
    const next = CURRENCIES[(index + step + CURRENCIES.length) % CURRENCIES.length];
    setChosen(next.code);
    event.currentTarget.querySelector<HTMLElement>(`[data-testid="currency-${next.code}"]`)?.focus();
  };

  return (
    <FrameScreen
      testId="currency-setup"
      icon="payments"
      title={ru ? "Первоначальная настройка" : "Initial Setup"}
      text={
        ru
          ? "Выберите основную валюту для ведения учета в Zembra. В дальнейшем изменить валюту будет невозможно."
          : "Select the primary currency for Zembra. You will not be able to change it later."
      }
    >
      <div
        className="currency-choice"
        role="radiogroup"
        aria-label={ru ? "Валюта" : "Currency"}
        onKeyDown={onChoiceKey}
      >
        {CURRENCIES.map((currency) => {
          const active = currency.code === chosen;
          return (
            <button
              key={currency.code}
              type="button"
              role="radio"
              aria-checked={active}
              tabIndex={active ? 0 : -1}
              aria-label={ru ? currency.nameRu : currency.nameEn}
              className={`currency-choice-btn${active ? " active" : ""}`}
              data-testid={`currency-${currency.code}`}
              onClick={() => setChosen(currency.code)}
            >
              {currency.symbol}
            </button>
          );
        })}
      </div>
      <button
        type="button"
        className="frame-card-primary"
        disabled={busy}
        data-testid="currency-continue"
        onClick={() => void confirm()}
      >
        <span>{ru ? "Продолжить" : "Continue"}</span>
        <Icon name="arrow_forward" size={18} />
      </button>
    </FrameScreen>
  );
}
