import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { Icon } from "./Icon";
import { daysInMonth, readDateKey, stepDateByMonth, toDateKey, weekdayIndex } from "../model/rules/calendarDays";
import { dayAfterKey, daysInView, RIBBON_SCROLL_MS, ribbonOffsetOfDay, ribbonScrollAt } from "./ribbonScroll";
import "./blocks.css";

export interface DatePickerTexts {
  /** January first. */
  monthNames: readonly string[];
  /** Monday first. */
  weekdayNames: readonly string[];
  previousMonth: string;
  nextMonth: string;
}

export interface DatePickerProps {
  /** Date key YYYY-MM-DD; the ribbon shows its month. */
  value: string;
  onChange: (dateKey: string) => void;
  texts: DatePickerTexts;
  /** Injected so tests and the caller agree on today. */
  now?: () => Date;
}

/** A month header with stepping buttons over a horizontal ribbon of the month's days. */
export function DatePicker({ value, onChange, texts, now = () => new Date() }: DatePickerProps) {
  const { year, month, day } = readDateKey(value, now());
  const days = daysInMonth(year, month);
  return (
    <div className="date-picker">
      <div className="date-picker-header">
        <button
          type="button"
          className="icon-btn"
          aria-label={texts.previousMonth}
          title={texts.previousMonth}
          onClick={() => onChange(stepDateByMonth(value, -1, now()))}
        >
          <Icon name="chevron_left" />
        </button>
        <span className="date-picker-month" aria-live="polite">
          {texts.monthNames[month]} {String(year).padStart(4, "0")}
        </span>
        <button
          type="button"
          className="icon-btn"
          aria-label={texts.nextMonth}
          title={texts.nextMonth}
          onClick={() => onChange(stepDateByMonth(value, 1, now()))}
        >
          <Icon name="chevron_right" />
        </button>
      </div>
      <DayRibbon
        key={`${year}-${month}`}
        year={year}
        month={month}
        days={days}
        chosenDay={day}
        weekdayNames={texts.weekdayNames}
        monthName={texts.monthNames[month]}
        onChoose={(chosen) => onChange(toDateKey({ year, month, day: chosen }))}
      />
    </div>
  );
}

interface DayRibbonProps {
  year: number;
  month: number;
  days: number;
  chosenDay: number;
  weekdayNames: readonly string[];
  monthName: string;
  onChoose: (day: number) => void;
}

/** Remounted per month, so a new month jumps to its chosen day and fades its columns in afresh. */
function DayRibbon({ year, month, days, chosenDay, weekdayNames, monthName, onChoose }: DayRibbonProps) {
  const stripRef = useRef<HTMLDivElement>(null);
  const animation = useRef(0);
  const [seen, setSeen] = useState<ReadonlySet<number>>(() => new Set([chosenDay]));

  useLayoutEffect(() => {
    const strip = stripRef.current;
    if (!strip) return;
    const jump = () => (strip.scrollLeft = ribbonOffsetOfDay(chosenDay));
    jump();
    // Once more after layout settles: the dialog's entrance may still be sizing the strip.
    const frame = requestAnimationFrame(jump);
    return () => cancelAnimationFrame(frame);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only on mount: later choices scroll smoothly
  }, []);

  useEffect(() => () => cancelAnimationFrame(animation.current), []);

  // Columns fade in as they come into view. Worked out from the scroll offset: an IntersectionObserver rooted
  // at the strip marked only the middle columns in WebKit.
  useEffect(() => {
    const strip = stripRef.current;
    if (!strip) return;
    const mark = () => {
      const shown = daysInView(strip.scrollLeft, strip.clientWidth, days);
      setSeen((previous) => (shown.every((day) => previous.has(day)) ? previous : new Set([...previous, ...shown])));
    };
    mark();
    const frame = requestAnimationFrame(mark);
    strip.addEventListener("scroll", mark, { passive: true });
    return () => {
      cancelAnimationFrame(frame);
      strip.removeEventListener("scroll", mark);
    };
  }, [days]);

  // The strip is one Tab stop (the chosen day); the arrow keys move the day, and focus goes with it.
  useEffect(() => {
    const strip = stripRef.current;
    if (strip?.contains(document.activeElement))
      strip.querySelector<HTMLElement>(`[data-day="${chosenDay}"]`)?.focus({ preventScroll: true });
  }, [chosenDay]);

  const choose = (dayNumber: number) => {
    onChoose(dayNumber);
    scrollTo(ribbonOffsetOfDay(dayNumber));
  };

  const onKeyDown = (event: KeyboardEvent) => {
    const next = dayAfterKey(event.key, chosenDay, days);
    if (next === null) return;
    event.preventDefault();
    if (next !== chosenDay) choose(next);
  };

  const scrollTo = (target: number) => {
    const strip = stripRef.current;
    if (!strip) return;
    cancelAnimationFrame(animation.current);
    const from = strip.scrollLeft;
    if (Math.abs(target - from) < 1) {
      strip.scrollLeft = target;
      return;
    }
    const started = performance.now();
    const step = (time: number) => {
      const elapsed = time - started;
      strip.scrollLeft = ribbonScrollAt(from, target, elapsed);
      if (elapsed < RIBBON_SCROLL_MS) animation.current = requestAnimationFrame(step);
    };
    animation.current = requestAnimationFrame(step);
  };

  return (
    <div className="ribbon">
      <div ref={stripRef} className="ribbon-strip" role="group" aria-label={`${monthName} ${year}`} onKeyDown={onKeyDown}>
        {Array.from({ length: days }, (_, index) => {
          const dayNumber = index + 1;
          const active = dayNumber === chosenDay;
          return (
            <button
              key={dayNumber}
              type="button"
              aria-pressed={active}
              tabIndex={active ? 0 : -1}
              data-day={dayNumber}
              className={`date-picker-col${active ? " active" : ""}${seen.has(dayNumber) ? " seen" : ""}`}
              onClick={() => choose(dayNumber)}
            >
              <span className="date-picker-weekday">{weekdayNames[weekdayIndex(year, month, dayNumber)]}</span>
              <span className="date-picker-day">{dayNumber}</span>
            </button>
          );
        })}
      </div>
    </div>
  );
}
