import { useState } from "react";
import { useApp } from "../AppContext";
import { Icon } from "../../ui/Icon";
import { Modal } from "../../ui/Modal";

const EXIT_MS = 250;
const ROW_STAGGER_MS = 20;
const MAX_STAGGER_MS = 160;
const MONTHS = Array.from({ length: 12 }, (_, index) => index);

/** Chooses the month the pages show; opened from the home page's period block. */
export function MonthPicker() {
  const { isMonthModalOpen, closeMonthModal, t } = useApp();
  return (
    <Modal
      open={isMonthModalOpen}
      onClose={closeMonthModal}
      exitMs={EXIT_MS}
      label={t("monthPicker.title")}
      cardClassName="month-picker"
      testId="month-picker"
    >
      {(close) => <MonthPickerCard close={close} />}
    </Modal>
  );
}

function MonthPickerCard({ close }: { close: () => void }) {
  const { selectedYear, selectedMonth, setSelectedYear, setSelectedMonth, setTodayMonth, t, language } = useApp();
  const [shownYear, setShownYear] = useState(selectedYear);
  const ru = language === "ru";

  const choose = (month: number) => {
    setSelectedYear(shownYear);
    setSelectedMonth(month);
    close();
  };

  return (
    <>
      <div className="modal-header">
        <span className="icon-tile">
          <Icon name="calendar_month" color="var(--accent-primary)" />
        </span>
        <span className="block-title">{t("monthPicker.title")}</span>
        <button type="button" className="icon-btn" aria-label={ru ? "Закрыть" : "Close"} onClick={close}>
          <Icon name="close" color="var(--accent-coral)" />
        </button>
      </div>
      <div className="month-picker-year">
        <button
          type="button"
          className="icon-btn"
          aria-label={ru ? "Предыдущий год" : "Previous year"}
          onClick={() => setShownYear((year) => year - 1)}
        >
          <Icon name="chevron_left" />
        </button>
        <span className="month-picker-year-value" data-testid="month-picker-year">
          {shownYear}
        </span>
        <button
          type="button"
          className="icon-btn"
          aria-label={ru ? "Следующий год" : "Next year"}
          onClick={() => setShownYear((year) => year + 1)}
        >
          <Icon name="chevron_right" />
        </button>
      </div>
      <div className="month-picker-list" role="listbox" aria-label={t("monthPicker.title")}>
        {MONTHS.map((month) => {
          const active = shownYear === selectedYear && month === selectedMonth;
          return (
            <button
              key={month}
              type="button"
              role="option"
              aria-selected={active}
              className={`block-row list-fade-in${active ? " active" : ""}`}
              style={{ animationDelay: `${Math.min(month * ROW_STAGGER_MS, MAX_STAGGER_MS)}ms` }}
              onClick={() => choose(month)}
            >
              <span className="month-picker-row-label">
                <Icon name="calendar_month" size={18} color={active ? "var(--accent-primary)" : "var(--text-subtle)"} />
                {t(`months.${month + 1}`)}
              </span>
              {active && <Icon name="check" size={18} color="var(--accent-primary)" />}
            </button>
          );
        })}
      </div>
      <button
        type="button"
        className="block-btn month-picker-today"
        onClick={() => {
          setTodayMonth();
          close();
        }}
      >
        <Icon name="today" size={18} color="var(--accent-primary)" />
        {t("monthPicker.currentMonthBtn")}
      </button>
    </>
  );
}
