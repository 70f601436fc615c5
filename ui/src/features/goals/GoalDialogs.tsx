import { useRef } from "react";
import { useApp, useAppStore } from "../../binding/AppContext";
import type { Goal } from "../../model/document";
import type { Dialog } from "../../store/types";
import { GoalEditor } from "./GoalEditor";
import { GoalMoneyDialog } from "./GoalMoneyDialog";

type EditorDialog = Extract<Dialog, { kind: "goalEditor" }>;

/**
 * The goal editor and the deposit and withdraw dialogs it hands over to, opened through the store from the
 * home page and the goals screen; mounted once.
 */
export function GoalDialogs() {
  const store = useAppStore();
  const dialog = useApp((state) => state.dialog);
  const goals = useApp((state) => state.data.goals);
  const goalOf = (id: string | null) => (id === null ? null : (goals.find((goal) => goal.id === id) ?? null));

  // The last opening stays rendered while the editor animates out, even once its goal is deleted.
  const shown = useRef<{ dialog: EditorDialog | null; goal: Goal | null }>({ dialog: null, goal: null });
  if (dialog?.kind === "goalEditor") {
    const goal = goalOf(dialog.goalId);
    shown.current = { dialog, goal: goal ?? (shown.current.dialog === dialog ? shown.current.goal : null) };
  }
  const closeIf = (opened: Dialog | null) => () => {
    if (opened && store.getState().dialog === opened) store.getState().closeDialog();
  };
  const open = (kind: "goalDeposit" | "goalWithdraw") => (goal: Goal) => store.getState().openDialog({ kind, goalId: goal.id });

  return (
    <>
      {shown.current.dialog && (
        <GoalEditor
          open={dialog === shown.current.dialog}
          goal={shown.current.goal}
          onClose={closeIf(shown.current.dialog)}
          onDeposit={open("goalDeposit")}
          onWithdraw={open("goalWithdraw")}
        />
      )}
      <GoalMoneyDialog
        kind="deposit"
        goal={dialog?.kind === "goalDeposit" ? goalOf(dialog.goalId) : null}
        onClose={closeIf(dialog?.kind === "goalDeposit" ? dialog : null)}
      />
      <GoalMoneyDialog
        kind="withdraw"
        goal={dialog?.kind === "goalWithdraw" ? goalOf(dialog.goalId) : null}
        onClose={closeIf(dialog?.kind === "goalWithdraw" ? dialog : null)}
      />
    </>
  );
}
