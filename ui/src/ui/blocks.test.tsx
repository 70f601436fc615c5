import { act, useState } from "react";
import { describe, expect, it, test, vi } from "vitest";
import { AmountField } from "./AmountField";
import { ContextMenu, ContextMenuItem } from "./ContextMenu";
import { DatePicker, type DatePickerTexts } from "./DatePicker";
import { reactRootPerTest } from "../../tests/support/reactRoot";

const testRoot = reactRootPerTest();

const render = (node: React.ReactNode) => testRoot.render(node);

function typeInto(input: HTMLInputElement, text: string) {
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    setValue.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("amount field", () => {
  it("keeps only what an amount can hold and submits on Enter", () => {
    const submitted = vi.fn();
    function Field() {
      const [text, setText] = useState("");
      return <AmountField value={text} onChange={setText} currencySymbol="₽" label="Amount" onSubmit={submitted} />;
    }
    render(<Field />);
    const input = testRoot.container.querySelector("input")!;
    typeInto(input, "1 2a3,456");
    expect(input.value).toBe("123,45");
    act(() => void input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(submitted).toHaveBeenCalledOnce();
  });
});

describe("context menu", () => {
  test.each([
    ["Escape", () => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }))],
    ["a press outside", () => document.body.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }))],
    ["the wheel", () => window.dispatchEvent(new WheelEvent("wheel"))],
    ["a resize", () => window.dispatchEvent(new Event("resize"))],
  ])("closes on %s but not on a press inside", (_name, dispatch) => {
    const closed = vi.fn();
    const chosen = vi.fn();
    render(
      <ContextMenu x={100} y={100} label="Menu" onClose={closed}>
        <ContextMenuItem icon="edit" label="Edit" onSelect={chosen} disabled />
        <ContextMenuItem icon="delete" label="Delete" onSelect={chosen} danger />
      </ContextMenu>,
    );
    const items = document.querySelectorAll<HTMLButtonElement>('[role="menuitem"]');
    expect(items[0].disabled).toBe(true);
    expect(document.activeElement).toBe(items[1]);
    act(() => void items[1].dispatchEvent(new PointerEvent("pointerdown", { bubbles: true })));
    expect(closed).not.toHaveBeenCalled();
    act(() => void dispatch());
    expect(closed).toHaveBeenCalledOnce();
  });
});

describe("context menu focus", () => {
  it("gives focus back to the row it was opened on when it closes", () => {
    const row = document.createElement("button");
    document.body.append(row);
    row.focus();
    render(
      <ContextMenu x={100} y={100} label="Menu" onClose={() => undefined}>
        <ContextMenuItem icon="edit" label="Edit" onSelect={() => undefined} />
      </ContextMenu>,
    );
    expect(document.activeElement?.getAttribute("role")).toBe("menuitem");
    render(null);
    expect(document.activeElement).toBe(row);
    row.remove();
  });
});

const TEXTS: DatePickerTexts = {
  monthNames: ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"],
  weekdayNames: ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"],
  previousMonth: "Previous month",
  nextMonth: "Next month",
};

describe("date picker", () => {
  it("shows the month's days with Monday-first weekdays, steps months keeping the day, and chooses a day", () => {
    function Picker() {
      const [date, setDate] = useState("2025-03-31");
      return (
        <>
          <output>{date}</output>
          <DatePicker value={date} onChange={setDate} texts={TEXTS} now={() => new Date(2025, 0, 1)} />
        </>
      );
    }
    render(<Picker />);
    const columns = () => testRoot.container.querySelectorAll<HTMLButtonElement>(".date-picker-col");
    const shown = () => testRoot.container.querySelector("output")!.textContent;
    expect(columns()).toHaveLength(31);
    expect(columns()[30].textContent).toBe("Mon31");
    expect(columns()[30].getAttribute("aria-pressed")).toBe("true");

    act(() => testRoot.container.querySelector<HTMLButtonElement>('[aria-label="Previous month"]')!.click());
    expect(shown()).toBe("2025-02-28");
    expect(columns()).toHaveLength(28);
    expect(testRoot.container.querySelector(".date-picker-month")!.textContent).toBe("Feb 2025");

    act(() => columns()[4].click());
    expect(shown()).toBe("2025-02-05");
  });
});
