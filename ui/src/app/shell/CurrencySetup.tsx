import { useState, type KeyboardEvent } from "react";
import { useApp } from "../../binding/AppContext";
import { CURRENCIES, symbolOfCurrency, type CurrencyCode } from "../../model/rules/currency";
import { FrameCard } from "../../ui/FrameCard";
import { Icon } from "../../ui/Icon";
import { useT } from "../../ui/LanguageContext";
import { FrameScreen } from "./FrameScreen";

/** First run of an account: the one-time choice of its currency. */
export function CurrencySetup() {
  const completeCurrencySetup = useApp((state) => state.completeCurrencySetup);
  const runWithLoadingTransition = useApp((state) => state.runWithLoadingTransition);
  const showFailure = useApp((state) => state.showFailure);
  const t = useT();
  const accountCurrency = useApp((state) => state.accountCurrency);
  // Until the user picks, the choice follows the account's currency, which may arrive with a later pull.
  const [picked, setPicked] = useState<CurrencyCode | null>(null);
  const chosen = picked ?? accountCurrency ?? "RUB";
  const [busy, setBusy] = useState(false);

  const confirm = async () => {
    setBusy(true);
    try {
      await runWithLoadingTransition(() => completeCurrencySetup(chosen));
    } catch (error) {
      console.error("Failed to save the currency:", error);
      showFailure(error, "currency.saveFailed");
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
    setPicked(next.code);
    event.currentTarget.querySelector<HTMLElement>(`[data-testid="currency-${next.code}"]`)?.focus();
  };

  return (
    <FrameScreen testId="currency-setup">
      <FrameCard icon="payments" title={t("currency.setupTitle")} text={t("currency.setupText")}>
        {accountCurrency && (
          <p className="frame-card-text" data-testid="currency-account-note">
            {t("currency.accountUses", { name: t(`currency.name.${accountCurrency}`), symbol: symbolOfCurrency(accountCurrency) })}
          </p>
        )}
        <div className="currency-choice" role="radiogroup" aria-label={t("currency.choice")} onKeyDown={onChoiceKey}>
          {CURRENCIES.map((currency) => {
            const active = currency.code === chosen;
            return (
              <button
                key={currency.code}
                type="button"
                role="radio"
                aria-checked={active}
                tabIndex={active ? 0 : -1}
                aria-label={t(`currency.name.${currency.code}`)}
                className={`currency-choice-btn${active ? " active" : ""}`}
                data-testid={`currency-${currency.code}`}
                onClick={() => setPicked(currency.code)}
              >
                {currency.symbol}
              </button>
            );
          })}
        </div>
        <button type="button" className="frame-card-primary" disabled={busy} data-testid="currency-continue" onClick={() => void confirm()}>
          <span>{t("currency.continue")}</span>
          <Icon name="arrow_forward" size={18} />
        </button>
      </FrameCard>
    </FrameScreen>
  );
}
