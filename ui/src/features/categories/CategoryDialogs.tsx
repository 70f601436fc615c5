import { useRef } from "react";
import { useApp, useAppStore } from "../../binding/AppContext";
import type { Category } from "../../model/document";
import type { Dialog } from "../../store/types";
import { CategoryEditor } from "./CategoryEditor";

type EditorDialog = Extract<Dialog, { kind: "categoryEditor" }>;

/** The category editor, opened through the store from the home page and the categories screen; mounted once. */
export function CategoryDialogs() {
  const store = useAppStore();
  const dialog = useApp((state) => state.dialog);
  const categories = useApp((state) => state.data.categories);
  // The last opening stays rendered while the editor animates out, even once its category is deleted.
  const shown = useRef<{ dialog: EditorDialog | null; category: Category | null }>({ dialog: null, category: null });
  if (dialog?.kind === "categoryEditor") {
    const category = dialog.categoryId === null ? null : (categories.find((record) => record.id === dialog.categoryId) ?? null);
    shown.current = { dialog, category: category ?? (shown.current.dialog === dialog ? shown.current.category : null) };
  }
  const { dialog: opened, category } = shown.current;
  if (!opened) return null;
  return (
    <CategoryEditor
      open={dialog === opened}
      category={category}
      initialType={opened.initialType}
      onClose={() => {
        if (store.getState().dialog === opened) store.getState().closeDialog();
      }}
    />
  );
}
