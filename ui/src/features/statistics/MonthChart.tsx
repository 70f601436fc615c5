import { useId, useState, type KeyboardEvent, type PointerEvent } from "react";

export interface ChartSeries {
  name: string;
  color: string;
  values: readonly number[];
  /** Lines only: drawn dashed (a limit, an average). */
  dashed?: boolean;
}

export interface MonthChartProps {
  title: string;
  hint: string;
  /** The head of the table's month column. */
  monthHeader: string;
  months: readonly string[];
  monthLabel: (month: string) => string;
  /** Short name under a column. */
  axisLabel: (month: string, index: number) => string;
  bars?: readonly ChartSeries[];
  lines?: readonly ChartSeries[];
  format: (value: number) => string;
  testId: string;
}

const WIDTH = 600;
const HEIGHT = 150;
const PAD_TOP = 10;
const PAD_BOTTOM = 22;
const PAD_X = 4;
const BAR_GROUP_SHARE = 0.64;

/**
 * Columns of months as plain SVG, bars and lines over a zero line. The figures of the month under the pointer
 * or chosen with the arrow keys show above the chart (the selected month's otherwise), and a table holds them
 * all for screen readers.
 */
export function MonthChart({
  title,
  hint,
  monthHeader,
  months,
  monthLabel,
  axisLabel,
  bars = [],
  lines = [],
  format,
  testId,
}: MonthChartProps) {
  const [active, setActive] = useState<number | null>(null);
  const [focused, setFocused] = useState(false);
  const tableId = useId();
  const series = [...bars, ...lines];
  const values = series.flatMap((entry) => entry.values);
  const low = Math.min(0, ...values);
  const high = Math.max(0, ...values) === low ? low + 1 : Math.max(0, ...values);
  const plotHeight = HEIGHT - PAD_TOP - PAD_BOTTOM;
  const y = (value: number) => PAD_TOP + ((high - value) / (high - low)) * plotHeight;
  const step = (WIDTH - 2 * PAD_X) / Math.max(1, months.length);
  const centre = (index: number) => PAD_X + step * (index + 0.5);
  const barWidth = bars.length > 0 ? (step * BAR_GROUP_SHARE) / bars.length : 0;
  const shown = active ?? months.length - 1;

  const onPointerMove = (event: PointerEvent<SVGSVGElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    const x = ((event.clientX - box.left) / box.width) * WIDTH;
    setActive(Math.min(months.length - 1, Math.max(0, Math.floor((x - PAD_X) / step))));
  };
  const onKeyDown = (event: KeyboardEvent<SVGSVGElement>) => {
    const moves: Record<string, number> = { ArrowLeft: shown - 1, ArrowRight: shown + 1, Home: 0, End: months.length - 1 };
    if (!(event.key in moves)) return;
    event.preventDefault();
    setActive(Math.min(months.length - 1, Math.max(0, moves[event.key])));
  };

  return (
    <figure className="month-chart" data-testid={testId}>
      <figcaption className="month-chart-title">{title}</figcaption>
      <div className="month-chart-readout" aria-live={focused ? "polite" : "off"} data-testid={`${testId}-readout`}>
        <span className="month-chart-month">{monthLabel(months[shown])}</span>
        {series.map((entry) => (
          <span key={entry.name} className="month-chart-figure">
            <span className="month-chart-swatch" style={{ background: entry.color }} />
            {entry.name}: <span style={{ color: entry.color }}>{format(entry.values[shown])}</span>
          </span>
        ))}
      </div>
      <svg
        viewBox={`0 0 ${WIDTH} ${HEIGHT}`}
        className="month-chart-svg"
        role="img"
        aria-label={`${title}. ${hint}`}
        aria-describedby={tableId}
        tabIndex={0}
        onPointerMove={onPointerMove}
        onPointerLeave={() => !focused && setActive(null)}
        onFocus={() => setFocused(true)}
        onBlur={() => {
          setFocused(false);
          setActive(null);
        }}
        onKeyDown={onKeyDown}
      >
        <rect className="month-chart-active" x={centre(shown) - step / 2} y={PAD_TOP - 6} width={step} height={plotHeight + 12} rx={3} />
        <line className="month-chart-zero" x1={PAD_X} x2={WIDTH - PAD_X} y1={y(0)} y2={y(0)} />
        {bars.map((entry, barIndex) =>
          entry.values.map((value, index) => (
            <rect
              key={`${entry.name}-${months[index]}`}
              x={centre(index) - (step * BAR_GROUP_SHARE) / 2 + barIndex * barWidth}
              y={y(Math.max(0, value))}
              width={Math.max(1, barWidth - 1)}
              height={Math.abs(y(value) - y(0))}
              rx={1.5}
              style={{ fill: entry.color }}
              data-series={entry.name}
              data-value={value}
            />
          )),
        )}
        {lines.map((entry) => (
          <g key={entry.name} data-series={entry.name}>
            <polyline
              points={entry.values.map((value, index) => `${centre(index)},${y(value)}`).join(" ")}
              fill="none"
              style={{ stroke: entry.color }}
              strokeWidth={2}
              strokeDasharray={entry.dashed ? "5 4" : undefined}
            />
            {!entry.dashed &&
              entry.values.map((value, index) => (
                <circle key={months[index]} cx={centre(index)} cy={y(value)} r={2.5} style={{ fill: entry.color }} data-value={value} />
              ))}
          </g>
        ))}
        {months.map((month, index) => (
          <text key={month} x={centre(index)} y={HEIGHT - 6} textAnchor="middle" className="month-chart-axis">
            {axisLabel(month, index)}
          </text>
        ))}
      </svg>
      <table id={tableId} className="stats-sr-only" data-testid={`${testId}-table`}>
        <caption>{title}</caption>
        <thead>
          <tr>
            <th scope="col">{monthHeader}</th>
            {series.map((entry) => (
              <th key={entry.name} scope="col">
                {entry.name}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {months.map((month, index) => (
            <tr key={month}>
              <th scope="row">{monthLabel(month)}</th>
              {series.map((entry) => (
                <td key={entry.name}>{format(entry.values[index])}</td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </figure>
  );
}
