// A failed save reaches the user in the page's language: the text of its failure's code, or the editor's own
// text when the code says nothing to act on; never the failure's raw message.
import { act } from "react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { reactRootPerTest } from "../../tests/support/reactRoot";
import { CategoryEditor } from "../features/categories/CategoryEditor";
import { GoalEditor } from "../features/goals/GoalEditor";
import { PlanEditor } from "../features/planning/PlanEditor";
import { StoreFailure } from "../store/failures";
import { createAppStore } from "../store/store";
import type { Language } from "../store/types";
import { AppProvider } from "../binding/AppContext";

const testRoot = reactRootPerTest();
beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

function typeInto(testId: string, text: string) {
  const input = document.querySelector<HTMLInputElement>(`[data-testid="${testId}"]`)!;
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

const EDITORS = {
  category: {
    view: <CategoryEditor open onClose={() => undefined} />,
    fill: () => typeInto("category-name", "Food"),
    submit: "category-submit",
    own: { en: "Error saving category", ru: "Не удалось сохранить категорию" },
  },
  goal: {
    view: <GoalEditor open onClose={() => undefined} onDeposit={() => undefined} onWithdraw={() => undefined} />,
    fill: () => {
      typeInto("goal-name", "Trip");
      typeInto("goal-target", "500");
    },
    submit: "goal-submit",
    own: { en: "Error saving goal", ru: "Не удалось сохранить цель" },
  },
  plan: {
    view: <PlanEditor open payment={null} todayKey="2026-03-10" onClose={() => undefined} />,
    fill: () => {
      typeInto("plan-title", "Rent");
      typeInto("plan-amount", "300");
    },
    submit: "plan-submit",
    own: { en: "Error saving payment", ru: "Не удалось сохранить платёж" },
  },
} as const;

const DISK = {
  en: "Could not write to disk. Check the free space and the folder's permissions",
  ru: "Не удалось записать на диск. Проверьте свободное место и права на папку",
};
const UNAVAILABLE = { en: "This cannot be done right now. Try again", ru: "Сейчас это недоступно. Попробуйте ещё раз" };
const NO_DOCUMENT = {
  en: "Nothing was saved: the account's data file is not open",
  ru: "Ничего не сохранено: файл данных аккаунта не открыт",
};

// What the write rejects with, and the text each editor shows for it.
const CASES: [editor: keyof typeof EDITORS, failure: string, error: unknown, shown: Record<Language, string> | "own"][] = [
  ["category", "a host's disk failure", { code: "disk", message: "No space left on device" }, DISK],
  ["category", "a raw error", new RangeError("Maximum call stack size exceeded"), "own"],
  ["goal", "a host's unavailable failure", { code: "unavailable", message: "busy" }, UNAVAILABLE],
  ["goal", "a host's internal failure", { code: "internal", message: "unexpected state" }, "own"],
  ["plan", "the store's refusal while no document is open", new StoreFailure("no_document", "No document is open"), NO_DOCUMENT],
  ["plan", "a host failure with an unknown code", { code: "quota", message: "Квота исчерпана" }, "own"],
];

test.each(
  CASES.flatMap(([editor, failure, error, shown]) =>
    (["en", "ru"] as const).map((language) => [editor, failure, language, error, shown] as const),
  ),
)("the %s editor shows %s in %s", async (editor, _failure, language, error, shown) => {
  const refuse = vi.fn(() => Promise.reject(error));
  const store = createAppStore({
    host: { saveDocument: refuse, applyDocumentChanges: refuse },
    environment: { fetch: () => Promise.reject(new TypeError("Failed to fetch")) },
  });
  act(() => store.getState().setLanguage(language));
  const { view, fill, submit, own } = EDITORS[editor];
  testRoot.render(<AppProvider store={store}>{view}</AppProvider>);
  fill();
  await act(async () => document.querySelector<HTMLButtonElement>(`[data-testid="${submit}"]`)!.click());

  await vi.waitFor(() => expect(store.getState().notification).toMatchObject({ type: "error" }));
  expect(refuse).toHaveBeenCalled();
  expect(store.getState().notification?.text).toBe((shown === "own" ? own : shown)[language]);
});
