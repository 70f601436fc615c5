import type { Goal, Transaction, ZembraDocument } from "../document";
import { ID_PREFIXES } from "../document";
import { isGoalActive } from "../rules/goals";
import { withMovements } from "../rules/goalMovements";
import { toAmount } from "../rules/numbers";
import {
  quoted,
  GOAL_COLOR,
  CORAL,
  withJournal,
  definedFields,
  findById,
  replaceById,
  moveGoalAmount,
  isCompletionOf,
  goalJournalLook,
  type Moment,
} from "./journal";

export type NewGoal = Pick<Goal, "name" | "targetAmount" | "icon" | "color">;

// ---- Goals --------------------------------------------------------------------------------------------

export function addGoal(document: ZembraDocument, fields: NewGoal, moment: Moment): ZembraDocument {
  const record = {
    id: moment.makeId(ID_PREFIXES.goal),
    ...definedFields(fields),
    currentAmount: 0,
    createdAt: moment.timestamp,
  } as Goal;
  return withJournal(document, { goals: [...document.goals, record] }, moment, {
    action: "goal_create",
    title: "Создана цель",
    description: quoted(record.name),
    entityType: "goal",
    entityId: record.id,
    ...goalJournalLook(record),
  });
}

/** An edit replaces the goal's own fields; its saved amount moves only with deposits and withdrawals. */
export function updateGoal(document: ZembraDocument, record: Goal, moment: Moment): ZembraDocument {
  const goals = replaceById(document.goals, record.id, (stored) => {
    const { currentAmount, movements } = withMovements(stored);
    return { ...record, currentAmount, movements };
  });
  return withJournal(document, { goals }, moment, {
    action: "goal_update",
    title: "Изменена цель",
    description: quoted(record.name),
    entityType: "goal",
    entityId: record.id,
    ...goalJournalLook(record),
  });
}

function withoutCompletions(transactions: Transaction[], goalId: string): Transaction[] {
  const isCompletion = isCompletionOf(goalId);
  return transactions.some(isCompletion) ? transactions.filter((transaction) => !isCompletion(transaction)) : transactions;
}

export function deleteGoal(document: ZembraDocument, id: string, moment: Moment): ZembraDocument {
  const goal = findById(document.goals, id);
  const changes = {
    goals: document.goals.filter((record) => record.id !== id),
    transactions: withoutCompletions(document.transactions, id),
  };
  return withJournal(document, changes, moment, {
    action: "goal_delete",
    title: "Удалена цель",
    description: quoted(goal?.name ?? "Цель"),
    entityType: "goal",
    entityId: id,
    icon: "delete",
    iconColor: CORAL,
  });
}

export function completeGoal(document: ZembraDocument, id: string, moment: Moment): ZembraDocument | null {
  const goal = findById(document.goals, id);
  if (!goal || !isGoalActive(goal)) return null;
  const saved = toAmount(goal.currentAmount);
  const amount = saved > 0 ? saved : toAmount(goal.targetAmount);
  const completion: Transaction = {
    id: moment.makeId(ID_PREFIXES.goalCompletion),
    type: "expense",
    amount,
    goalId: id,
    date: moment.dateKey,
    description: goal.name,
    createdAt: moment.timestamp,
  };
  const changes = {
    transactions: [completion, ...document.transactions],
    goals: replaceById(document.goals, id, (record) => ({ ...withMovements(record), completedAt: moment.timestamp })),
  };
  return withJournal(document, changes, moment, {
    action: "goal_complete",
    title: "Цель выполнена",
    description: quoted(goal.name),
    entityType: "goal",
    entityId: id,
    amount: -amount,
    icon: "task_alt",
    iconColor: "var(--accent-green)",
  });
}

export function restoreGoal(document: ZembraDocument, id: string, moment: Moment): ZembraDocument {
  const goal = findById(document.goals, id);
  const changes = {
    goals: replaceById(document.goals, id, (record) => ({ ...withMovements(record), completedAt: null })),
    transactions: withoutCompletions(document.transactions, id),
  };
  return withJournal(document, changes, moment, {
    action: "goal_restore",
    title: "Цель возвращена",
    description: `${quoted(goal?.name ?? "Цель")} возвращена в текущие`,
    entityType: "goal",
    entityId: id,
    icon: "replay",
    iconColor: GOAL_COLOR,
  });
}

export interface GoalMovementInput {
  goalId: string;
  amount: number;
  description?: string;
}

// A completed goal's money was spent by its completion: nothing more goes in or comes out until it is restored.

export function depositToGoal(document: ZembraDocument, input: GoalMovementInput, moment: Moment): ZembraDocument | null {
  const goal = findById(document.goals, input.goalId);
  if (!goal || !isGoalActive(goal)) return null;
  return moveMoneyOfGoal(document, goal, "saving", toAmount(input.amount), input.description, moment);
}

export function withdrawFromGoal(document: ZembraDocument, input: GoalMovementInput, moment: Moment): ZembraDocument | null {
  const goal = findById(document.goals, input.goalId);
  if (!goal || !isGoalActive(goal)) return null;
  const taken = Math.min(toAmount(input.amount), toAmount(goal.currentAmount));
  if (taken <= 0) return null;
  return moveMoneyOfGoal(document, goal, "saving_withdrawal", taken, input.description, moment);
}

function moveMoneyOfGoal(
  document: ZembraDocument,
  goal: Goal,
  type: "saving" | "saving_withdrawal",
  amount: number,
  description: string | undefined,
  moment: Moment,
): ZembraDocument {
  const record: Transaction = {
    id: moment.makeId(ID_PREFIXES.transaction),
    type,
    amount,
    goalId: goal.id,
    date: moment.dateKey,
    description: description || goal.name,
    createdAt: moment.timestamp,
  };
  const deposit = type === "saving";
  const changes = {
    transactions: [record, ...document.transactions],
    goals: moveGoalAmount(document.goals, goal.id, deposit ? amount : -amount, moment),
  };
  return withJournal(document, changes, moment, {
    action: deposit ? "goal_deposit" : "goal_withdraw",
    title: deposit ? "Пополнение цели" : "Вывод из цели",
    description: `Цель ${quoted(goal.name)}`,
    entityType: "goal",
    entityId: goal.id,
    amount: deposit ? -amount : amount,
    ...goalJournalLook(goal),
  });
}
