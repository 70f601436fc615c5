import "./editorCards.css";

export interface ProgressTrackProps {
  /** 0-100; no fill at 0. */
  percentage: number;
  color: string;
  label: string;
}

/** The 32 px track of an editor's top card: a striped, sheened fill in one colour. */
export function ProgressTrack({ percentage, color, label }: ProgressTrackProps) {
  const width = Math.min(100, Math.max(0, percentage));
  return (
    <div
      className="progress-track"
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(width)}
    >
      {width > 0 && (
        <div
          className="progress-track-fill"
          style={{
            width: `${width}%`,
            background: `linear-gradient(90deg, color-mix(in srgb, ${color} 40%, transparent), ${color})`,
            borderRight: `2px solid ${color}`,
          }}
        />
      )}
    </div>
  );
}
