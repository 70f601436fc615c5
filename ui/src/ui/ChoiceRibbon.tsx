import { useLayoutEffect, useRef, type ReactNode } from "react";
import "./blocks.css";
import "./editorCards.css";

/** Each entry is 48 px wide with 2 px between entries. */
const ENTRY_STEP_PX = 50;

export interface ChoiceRibbonProps<T extends string> {
  choices: readonly T[];
  chosen: T;
  onChoose: (choice: T) => void;
  /** Accessible name of the whole strip and of each entry. */
  label: string;
  nameOf: (choice: T) => string;
  render: (choice: T, chosen: boolean) => ReactNode;
  testId?: string;
}

/**
 * A horizontally scrolling strip of 48 px choices that keeps the chosen one in its middle: it jumps there
 * on opening and glides there on a click.
 */
export function ChoiceRibbon<T extends string>({ choices, chosen, onChoose, label, nameOf, render, testId }: ChoiceRibbonProps<T>) {
  const stripRef = useRef<HTMLDivElement>(null);
  const index = Math.max(0, choices.indexOf(chosen));

  useLayoutEffect(() => {
    const strip = stripRef.current;
    if (!strip) return;
    strip.scrollLeft = index * ENTRY_STEP_PX;
    // Layout may not be final on the first pass (fonts, the dialog's entry animation).
    const frame = requestAnimationFrame(() => {
      strip.scrollLeft = index * ENTRY_STEP_PX;
    });
    return () => cancelAnimationFrame(frame);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only on opening; later choices scroll smoothly from the click
  }, []);

  return (
    <div className="ribbon" role="radiogroup" aria-label={label} data-testid={testId}>
      <div ref={stripRef} className="ribbon-strip">
        {choices.map((choice, position) => {
          const isChosen = choice === chosen;
          return (
            <button
              key={choice}
              type="button"
              role="radio"
              aria-checked={isChosen}
              aria-label={nameOf(choice)}
              className={`choice-ribbon-entry${isChosen ? " chosen" : ""}`}
              onClick={() => {
                onChoose(choice);
                stripRef.current?.scrollTo({ left: position * ENTRY_STEP_PX, behavior: "smooth" });
              }}
            >
              {render(choice, isChosen)}
            </button>
          );
        })}
      </div>
    </div>
  );
}
