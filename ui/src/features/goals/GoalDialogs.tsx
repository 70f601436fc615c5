import { useState } from "react";
import type { Goal } from "../../model/document";
import { GoalEditor } from "./GoalEditor";
import { GoalMoneyDialog } from "./GoalMoneyDialog";

/**
 * The goal editor with the deposit and withdraw dialogs it hands over to. Any screen that lists goals
 * renders `dialogs` once and calls `openEditor`.
 */
export function useGoalDialogs() {
  const [editing, setEditing] = useState<Goal | null>(null);
  const [editorOpen, setEditorOpen] = useState(false);
  const [depositGoal, setDepositGoal] = useState<Goal | null>(null);
  const [withdrawGoal, setWithdrawGoal] = useState<Goal | null>(null);

  const openEditor = (goal: Goal | null) => {
    setEditing(goal);
    setEditorOpen(true);
  };
  const anyOpen = editorOpen || depositGoal !== null || withdrawGoal !== null;

  const dialogs = (
    <>
      <GoalEditor open={editorOpen} goal={editing} onClose={() => setEditorOpen(false)} onDeposit={setDepositGoal} onWithdraw={setWithdrawGoal} />
      <GoalMoneyDialog kind="deposit" goal={depositGoal} onClose={() => setDepositGoal(null)} />
      <GoalMoneyDialog kind="withdraw" goal={withdrawGoal} onClose={() => setWithdrawGoal(null)} />
    </>
  );
  return { openEditor, anyOpen, dialogs };
}
