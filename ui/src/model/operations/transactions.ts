import type { Transaction, ZembraDocument } from "../document";
import { ID_PREFIXES } from "../document";
import { toAmount } from "../rules/numbers";
import {
  DESCRIPTION_SEPARATOR,
  quoted,
  CORAL,
  withJournal,
  definedFields,
  findById,
  replaceById,
  moveGoalAmount,
  goalMovement,
  goalJournalLook,
  signedForKind,
  transactionSummary,
  type Moment,
} from "./journal";

export type NewTransaction = Omit<Transaction, "id" | "createdAt">;

// ---- Transactions -------------------------------------------------------------------------------------

export function addTransaction(document: ZembraDocument, fields: NewTransaction, moment: Moment): ZembraDocument {
  const record: Transaction = {
    id: moment.makeId(ID_PREFIXES.transaction),
    ...definedFields(fields),
    createdAt: moment.timestamp,
  } as Transaction;
  const goals = moveGoalAmount(document.goals, record.goalId, goalMovement(record), moment);
  const changes = { transactions: [record, ...document.transactions], goals };
  const amount = toAmount(record.amount);

  if (record.goalId && (record.type === "saving" || record.type === "saving_withdrawal")) {
    const goal = findById(document.goals, record.goalId);
    const deposit = record.type === "saving";
    const title = deposit ? "Пополнение цели" : "Вывод из цели";
    return withJournal(document, changes, moment, {
      action: deposit ? "goal_deposit" : "goal_withdraw",
      title,
      description: goal ? `Цель ${quoted(goal.name)}` : record.description || title,
      entityType: "goal",
      entityId: record.goalId,
      amount: deposit ? -amount : amount,
      ...goalJournalLook(goal),
    });
  }

  const income = record.type === "income";
  const title = income ? "Доход" : "Расход";
  const category = findById(document.categories, record.categoryId);
  const description = category
    ? record.description
      ? `${category.name}${DESCRIPTION_SEPARATOR}${record.description}`
      : category.name
    : record.description || title;
  return withJournal(document, changes, moment, {
    action: "transaction_create",
    title,
    description,
    entityType: "transaction",
    entityId: record.id,
    amount: income ? amount : -amount,
    icon: category?.icon || (income ? "payments" : "shopping_bag"),
    iconColor: category?.color || (income ? "var(--accent-green)" : CORAL),
  });
}

export function updateTransaction(document: ZembraDocument, record: Transaction, moment: Moment): ZembraDocument {
  const previous = findById(document.transactions, record.id);
  const updated: Transaction = { ...record, createdAt: record.createdAt || previous?.createdAt || moment.timestamp };
  let goals = document.goals;
  if (previous && (previous.type === "saving" || previous.type === "saving_withdrawal")) {
    // Only the amount of the goal the old version named moves; a change of type or goal moves nothing else.
    const sign = previous.type === "saving" ? 1 : -1;
    goals = moveGoalAmount(goals, previous.goalId, sign * (toAmount(record.amount) - toAmount(previous.amount)), moment);
  }
  const transactions = replaceById(document.transactions, record.id, () => updated);
  return withJournal(document, { transactions, goals }, moment, {
    action: "transaction_update",
    title: "Изменение операции",
    description: transactionSummary(document, updated),
    entityType: "transaction",
    entityId: record.id,
    amount: signedForKind(updated.type, updated.amount),
    icon: "edit",
    iconColor: "var(--accent-primary)",
  });
}

export function deleteTransaction(document: ZembraDocument, id: string, moment: Moment): ZembraDocument {
  const removed = findById(document.transactions, id);
  const transactions = removed ? document.transactions.filter((transaction) => transaction !== removed) : document.transactions;
  const goals = removed ? moveGoalAmount(document.goals, removed.goalId, -goalMovement(removed), moment, removed.id) : document.goals;
  return withJournal(document, { transactions, goals, ...deletedImportsAfter(document, removed) }, moment, {
    action: "transaction_delete",
    title: "Удаление операции",
    description: transactionSummary(document, removed),
    entityType: "transaction",
    entityId: id,
    amount: removed ? signedForKind(removed.type, removed.amount) : undefined,
    icon: "delete",
    iconColor: CORAL,
  });
}

/** An imported transaction the user deletes is remembered by its import id, so no later import brings it back. */
function deletedImportsAfter(document: ZembraDocument, removed: Transaction | undefined): Pick<ZembraDocument, "deletedImports"> {
  const importId = removed?.importId;
  if (typeof importId !== "string" || !importId) return {};
  const held = document.deletedImports ?? [];
  if (held.some((entry) => entry.id === importId)) return {};
  return { deletedImports: [...held, { id: importId }] };
}
