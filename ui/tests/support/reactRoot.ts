// A React root per test for the component tests that run in the DOM test environment.

import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach } from "vitest";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface TestRoot {
  /** The element the root renders into; inside a test only. */
  readonly container: HTMLDivElement;
  render(node: ReactNode): void;
}

/** Gives each test of the calling file a fresh container in the document with a React root, both gone after it. */
export function reactRootPerTest(): TestRoot {
  let mounted: { container: HTMLDivElement; root: Root } | null = null;
  beforeEach(() => {
    const container = document.createElement("div");
    document.body.append(container);
    mounted = { container, root: createRoot(container) };
  });
  afterEach(() => {
    if (!mounted) return;
    const { container, root } = mounted;
    act(() => root.unmount());
    container.remove();
    mounted = null;
  });
  const current = () => {
    if (!mounted) throw new Error("The test root exists only while a test runs");
    return mounted;
  };
  return {
    get container() {
      return current().container;
    },
    render: (node) => act(() => current().root.render(node)),
  };
}
