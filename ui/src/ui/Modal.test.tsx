import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ConfirmDialog } from "./ConfirmDialog";
import { LanguageProvider } from "./LanguageContext";
import { isAnyModalOpen, Modal } from "./Modal";
import { reactRootPerTest } from "../../tests/support/reactRoot";

const testRoot = reactRootPerTest();
beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function render(node: React.ReactNode) {
  testRoot.render(<LanguageProvider language="en">{node}</LanguageProvider>);
}

const overlay = () => document.querySelector<HTMLElement>(".modal-overlay");
const card = () => document.querySelector<HTMLElement>(".modal-card");

function click(element: Element) {
  act(() => {
    element.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    element.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });
}

function press(key: string) {
  act(() => {
    document.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true }));
  });
}

function elapse(ms: number) {
  act(() => {
    vi.advanceTimersByTime(ms);
  });
}

describe("modal overlay", () => {
  it("stays open on a click inside the card", () => {
    const onClose = vi.fn();
    render(
      <Modal open onClose={onClose} label="Dialog">
        <p id="inside">text</p>
      </Modal>,
    );
    click(document.getElementById("inside")!);
    elapse(1000);
    expect(onClose).not.toHaveBeenCalled();
    expect(card()).not.toBeNull();
  });

  it.each([
    ["a click on the dimmed layer", () => click(overlay()!)],
    ["Escape", () => press("Escape")],
  ])("leaves on %s and reports closed only after the 200 ms exit", (_, close) => {
    const onClose = vi.fn();
    render(
      <Modal open onClose={onClose} label="Dialog">
        <p>text</p>
      </Modal>,
    );
    close();
    expect(overlay()!.className).toContain("modal-overlay-exiting");
    expect(card()!.className).toContain("modal-card-exiting");
    elapse(199);
    expect(onClose).not.toHaveBeenCalled();
    elapse(1);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(overlay()).toBeNull();
  });

  it("lets the page beneath answer keys from the moment the dialog leaves the page", () => {
    let heldWhileLeaving: boolean | undefined;
    const probe = (element: HTMLElement | null) => {
      if (!element) heldWhileLeaving = isAnyModalOpen();
    };
    render(
      <Modal open onClose={() => {}} label="Dialog">
        <p ref={probe}>text</p>
      </Modal>,
    );
    press("Escape");
    elapse(200);
    expect(overlay()).toBeNull();
    expect(heldWhileLeaving).toBe(false);
  });

  it("animates out without reporting when its owner closes it", () => {
    const onClose = vi.fn();
    render(
      <Modal open onClose={onClose} label="Dialog">
        <p>text</p>
      </Modal>,
    );
    render(
      <Modal open={false} onClose={onClose} label="Dialog">
        <p>text</p>
      </Modal>,
    );
    expect(overlay()!.className).toContain("exiting");
    elapse(200);
    expect(overlay()).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe("focus when a dialog closes", () => {
  function Page({ rows, first, second }: { rows: string[]; first: boolean; second: boolean }) {
    return (
      <>
        <ul>
          {rows.map((row) => (
            <li key={row}>
              <button type="button" id={row}>
                {row}
              </button>
            </li>
          ))}
        </ul>
        <Modal open={first} onClose={() => {}} label="Editor">
          <button type="button" id="hand-over">
            Deposit
          </button>
        </Modal>
        <Modal open={second} onClose={() => {}} label="Deposit">
          <input id="amount" autoFocus />
        </Modal>
      </>
    );
  }
  const focused = () => document.activeElement?.id;

  it("goes back to the control that opened the dialog", () => {
    render(<Page rows={["a", "b"]} first={false} second={false} />);
    act(() => document.getElementById("b")!.focus());
    render(<Page rows={["a", "b"]} first second={false} />);
    expect(card()!.contains(document.activeElement)).toBe(true);
    render(<Page rows={["a", "b"]} first={false} second={false} />);
    elapse(200);
    expect(focused()).toBe("b");
  });

  it("goes to a neighbour in the same list when the dialog removed the control", () => {
    render(<Page rows={["a", "b"]} first={false} second={false} />);
    act(() => document.getElementById("b")!.focus());
    render(<Page rows={["a", "b"]} first second={false} />);
    render(<Page rows={["a"]} first={false} second={false} />);
    elapse(200);
    expect(focused()).toBe("a");
  });

  it("stays in the dialog handed over to while the first leaves, then returns to the first one's opener", () => {
    render(<Page rows={["a", "b"]} first={false} second={false} />);
    act(() => document.getElementById("b")!.focus());
    render(<Page rows={["a", "b"]} first second={false} />);
    act(() => document.getElementById("hand-over")!.focus());
    render(<Page rows={["a", "b"]} first={false} second />);
    expect(focused()).toBe("amount");
    elapse(200);
    expect(focused()).toBe("amount");
    render(<Page rows={["a", "b"]} first={false} second={false} />);
    elapse(200);
    expect(focused()).toBe("b");
  });
});

describe("confirmation dialog", () => {
  function renderConfirm(onConfirm: () => void, onClose: () => void) {
    render(<ConfirmDialog open title="Delete transaction" message="Sure?" confirmText="Delete" onConfirm={onConfirm} onClose={onClose} />);
  }
  const button = (text: string) => Array.from(document.querySelectorAll("button")).find((b) => b.textContent === text)!;

  it("starts with focus on Cancel, and Enter anywhere but on the confirm button confirms nothing", () => {
    const onConfirm = vi.fn();
    renderConfirm(onConfirm, vi.fn());
    expect(document.activeElement).toBe(button("Cancel"));
    press("Enter");
    act(() => card()!.focus());
    press("Enter");
    elapse(500);
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it("runs the action at once on the confirm button, then closes", () => {
    const order: string[] = [];
    renderConfirm(
      () => order.push("confirm"),
      () => order.push("close"),
    );
    click(button("Delete"));
    expect(order).toEqual(["confirm"]);
    elapse(200);
    expect(order).toEqual(["confirm", "close"]);
  });

  it.each([
    ["cancel", () => click(button("Cancel"))],
    ["the close glyph", () => click(document.querySelector(".modal-header .icon-btn")!)],
    ["a click outside", () => click(overlay()!)],
    ["Escape", () => press("Escape")],
  ])("closes without the action on %s", (_, cancel) => {
    const onConfirm = vi.fn();
    const onClose = vi.fn();
    renderConfirm(onConfirm, onClose);
    cancel();
    elapse(200);
    expect(onConfirm).not.toHaveBeenCalled();
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
