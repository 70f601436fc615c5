import { act, useRef } from "react";
import { expect, test, vi } from "vitest";
import { useDismiss } from "./useDismiss";
import { reactRootPerTest } from "../../tests/support/reactRoot";

const testRoot = reactRootPerTest();

function Menu({ active, onOutsidePress, onEscape }: { active: boolean; onOutsidePress: () => void; onEscape: () => void }) {
  const boxRef = useRef<HTMLDivElement>(null);
  useDismiss(active, boxRef, { onOutsidePress, onEscape });
  return (
    <div ref={boxRef}>
      <button type="button">inside</button>
    </div>
  );
}

const press = (target: EventTarget) => target.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
const escape = (target: EventTarget) => target.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));

test.each([
  { name: "a press outside", act: () => press(document.body), outside: 1, escape: 0, behindSees: false },
  { name: "a press inside", act: () => press(testRoot.container.querySelector("button")!), outside: 0, escape: 0, behindSees: false },
  { name: "Escape, kept from the screen behind", act: () => escape(document.body), outside: 0, escape: 1, behindSees: false },
  {
    name: "another key",
    act: () => document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "a", bubbles: true })),
    outside: 0,
    escape: 0,
    behindSees: true,
  },
])("while open, $name", (row) => {
  const onOutsidePress = vi.fn();
  const onEscape = vi.fn();
  const behind = vi.fn();
  document.addEventListener("keydown", behind);
  testRoot.render(<Menu active onOutsidePress={onOutsidePress} onEscape={onEscape} />);
  act(() => void row.act());
  document.removeEventListener("keydown", behind);
  expect(onOutsidePress).toHaveBeenCalledTimes(row.outside);
  expect(onEscape).toHaveBeenCalledTimes(row.escape);
  expect(behind).toHaveBeenCalledTimes(row.behindSees ? 1 : 0);
});

test("while closed, nothing is dismissed and Escape reaches the screen behind", () => {
  const onOutsidePress = vi.fn();
  const onEscape = vi.fn();
  const behind = vi.fn();
  document.addEventListener("keydown", behind);
  testRoot.render(<Menu active={false} onOutsidePress={onOutsidePress} onEscape={onEscape} />);
  act(() => {
    press(document.body);
    escape(document.body);
  });
  document.removeEventListener("keydown", behind);
  expect(onOutsidePress).not.toHaveBeenCalled();
  expect(onEscape).not.toHaveBeenCalled();
  expect(behind).toHaveBeenCalledOnce();
});
