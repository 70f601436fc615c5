import { useState } from "react";
import { useApp } from "../../binding/AppContext";
import { Icon } from "../../ui/Icon";
import type { TextKey } from "../../ui/i18n";
import { useT } from "../../ui/LanguageContext";
import { Modal } from "../../ui/Modal";
import { ModalHeader } from "../../ui/ModalHeader";

const EXIT_MS = 250;
const ROW_STAGGER_MS = 20;
const MAX_STAGGER_MS = 160;
const MONTHS = Array.from({ length: 12 }, (_, index) => index);
const MONTH_NAMES: readonly TextKey[] = [
  "months.1",
  "months.2",
  "months.3",
  "months.4",
  "months.5",
  "months.6",
  "months.7",
  "months.8",
  "months.9",
  "months.10",
  "months.11",
  "months.12",
];

/** Chooses the month the pages show; opened from the home page's period block. */
export function MonthPicker() {
  const open = useApp((state) => state.dialog?.kind === "month");
  const closeDialog = useApp((state) => state.closeDialog);
  const t = useT();
  return (
    <Modal
      open={open}
      onClose={closeDialog}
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
  const { selectedYear, selectedMonth, setSelectedYear, setSelectedMonth, setTodayMonth } = useApp((state) => ({
    selectedYear: state.selectedYear,
    selectedMonth: state.selectedMonth,
    setSelectedYear: state.setSelectedYear,
    setSelectedMonth: state.setSelectedMonth,
    setTodayMonth: state.setTodayMonth,
  }));
  const t = useT();
  const [shownYear, setShownYear] = useState(selectedYear);

  const choose = (month: number) => {
    setSelectedYear(shownYear);
    setSelectedMonth(month);
    close();
  };

  return (
    <>
      <ModalHeader icon="calendar_month" title={t("monthPicker.title")} onClose={close} />
      <div className="month-picker-year">
        <button type="button" className="icon-btn" aria-label={t("shell.previousYear")} onClick={() => setShownYear((year) => year - 1)}>
          <Icon name="chevron_left" />
        </button>
        <span className="month-picker-year-value" data-testid="month-picker-year">
          {shownYear}
        </span>
        <button type="button" className="icon-btn" aria-label={t("shell.nextYear")} onClick={() => setShownYear((year) => year + 1)}>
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
                {t(MONTH_NAMES[month])}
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
