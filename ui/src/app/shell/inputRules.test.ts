import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installPageInputRules } from "./inputRules";

describe("page-wide input rules", () => {
  const startDrag = vi.fn();
  let remove: () => void;

  beforeEach(() => {
    startDrag.mockClear();
    document.body.innerHTML = `
      <div id="frame" data-drag-region="true">
        <div id="plain" title="outer"><span id="inner" title="inner">x</span></div>
        <nav id="bar" data-drag-region="false"><button id="nav">n</button></nav>
        <form><input id="field" required /><textarea id="notes"></textarea></form>
      </div>`;
    remove = installPageInputRules(document, startDrag);
  });
  afterEach(() => remove());

  const byId = (id: string) => document.getElementById(id)!;
  const fire = (id: string, event: Event) => {
    byId(id).dispatchEvent(event);
    return event;
  };

  it("cancels the context menu everywhere", () => {
    expect(fire("inner", new MouseEvent("contextmenu", { bubbles: true, cancelable: true })).defaultPrevented).toBe(true);
  });

  it("swallows validation bubbles before anyone else sees them", () => {
    const later = vi.fn();
    byId("field").addEventListener("invalid", later);
    expect(fire("field", new Event("invalid", { cancelable: true })).defaultPrevented).toBe(true);
    expect(later).not.toHaveBeenCalled();
  });

  it("drops titles from the hovered element up to the body", () => {
    fire("inner", new MouseEvent("mouseover", { bubbles: true }));
    expect(byId("inner").hasAttribute("title")).toBe(false);
    expect(byId("plain").hasAttribute("title")).toBe(false);
  });

  it.each([
    ["a plain element", "plain", true],
    ["an input field", "field", false],
    ["a text area", "notes", false],
  ])("drag start on %s cancelled: %s", (_, id, cancelled) => {
    expect(fire(id, new Event("dragstart", { bubbles: true, cancelable: true })).defaultPrevented).toBe(cancelled);
  });

  it.each([
    ["primary press on the marked surface itself moves the window", "frame", 0, 1],
    ["secondary press on the marked surface does nothing", "frame", 2, 0],
    ["press on a child of the surface does nothing", "plain", 0, 0],
    ["press on a surface marked false does nothing", "bar", 0, 0],
    ["press on a control does nothing", "nav", 0, 0],
  ])("%s", (_, id, button, calls) => {
    fire(id, new MouseEvent("mousedown", { bubbles: true, button }));
    expect(startDrag).toHaveBeenCalledTimes(calls);
  });

  it("removes every rule again", () => {
    remove();
    expect(fire("plain", new MouseEvent("contextmenu", { bubbles: true, cancelable: true })).defaultPrevented).toBe(false);
    fire("frame", new MouseEvent("mousedown", { bubbles: true, button: 0 }));
    expect(startDrag).not.toHaveBeenCalled();
    remove = () => undefined;
  });
});
