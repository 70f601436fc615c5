// How a transaction row looks on the home page and on the operations screen: icon, colours, title,
// type label and sign. A category or goal that no longer exists falls back to the kind's own look.

import type { Category, Goal, Transaction } from "../document";
import type { CategoryLookup } from "../queries/recordLookup";
import { isGoalWithdrawal } from "./transactionKinds";

export const COLORS = {
  coral: "var(--accent-coral)",
  green: "var(--accent-green)",
  cyan: "var(--accent-cyan)",
  primary: "var(--accent-primary)",
  yellow: "var(--accent-yellow)",
  subtle: "var(--text-subtle)",
  muted: "var(--text-muted)",
  main: "var(--text-main)",
} as const;

/** Texts a row may need from the dictionary. */
export type RowTextKey =
  "tx.typeExpense" | "tx.typeIncome" | "tx.typeGoal" | "rows.goalDeposit" | "rows.goalWithdrawal" | "rows.withdrawal" | "rows.untitled";

/** A title is the record's own text, or a dictionary text when the record names nothing. */
export type RowTitle = { text: string } | { key: RowTextKey };

export type RowSign = "+" | "-" | "";

export interface RowLook {
  icon: string;
  iconColor: string;
  title: RowTitle;
  label: RowTextKey | null;
  /** Colour of the label; the amount's colour on the operations screen too. */
  labelColor: string;
  amountColor: string;
  sign: RowSign;
}

export interface RowLookups {
  categories: CategoryLookup;
  goal: (id: string | undefined) => Goal | undefined;
}

function titleOf(...candidates: (string | undefined)[]): RowTitle | undefined {
  const text = candidates.find((candidate) => typeof candidate === "string" && candidate !== "");
  return text === undefined ? undefined : { text };
}

function goalRow(record: Transaction, goal: Goal | undefined, fallbackTitle: RowTextKey, amountColor: string, sign: RowSign): RowLook {
  return {
    icon: goal?.icon || "savings",
    iconColor: COLORS.cyan,
    title: titleOf(record.description, goal?.name) ?? { key: fallbackTitle },
    label: "tx.typeGoal",
    labelColor: COLORS.subtle,
    amountColor,
    sign,
  };
}

function categoryRow(record: Transaction, category: Category | undefined, income: boolean): RowLook {
  const kindLabel = income ? "tx.typeIncome" : "tx.typeExpense";
  return {
    icon: category?.icon || (income ? "add_circle_outline" : "remove_circle_outline"),
    iconColor: category?.color || (income ? COLORS.green : COLORS.coral),
    title: titleOf(record.description, category?.name) ?? { key: kindLabel },
    label: kindLabel,
    labelColor: COLORS.subtle,
    amountColor: income ? COLORS.green : COLORS.coral,
    sign: income ? "+" : "-",
  };
}

/** A row of the home page's transactions block; categories are also found by name, in any case. */
export function homeRowLook(record: Transaction, lookups: RowLookups): RowLook {
  switch (record.type) {
    case "expense":
      return categoryRow(record, lookups.categories.byLink(record.categoryId), false);
    case "income":
      return record.goalId
        ? goalRow(record, lookups.goal(record.goalId), "rows.goalWithdrawal", COLORS.green, "+")
        : categoryRow(record, lookups.categories.byLink(record.categoryId), true);
    case "saving":
      return goalRow(record, lookups.goal(record.goalId), "rows.goalDeposit", COLORS.cyan, "-");
    case "saving_withdrawal":
      return goalRow(record, lookups.goal(record.goalId), "rows.goalWithdrawal", COLORS.green, "+");
    default:
      return {
        icon: "receipt",
        iconColor: COLORS.subtle,
        title: { text: record.description ?? "" },
        label: null,
        labelColor: COLORS.subtle,
        amountColor: COLORS.main,
        sign: "",
      };
  }
}

// One leading label that goal records of older versions wrote into their descriptions.
const GOAL_LABEL_PREFIX = /^(возврат из цели|пополнение цели|цель|withdrawal from goal|deposit to goal|goal):\s*/i;

/** A row of the operations screen; categories and goals are found by exact id only. */
export function operationsRowLook(record: Transaction, lookups: RowLookups): RowLook {
  const withdrawal = isGoalWithdrawal(record);
  const deposit = record.type === "saving";
  const income = record.type === "income" && !withdrawal;
  const [color, sign, label]: [string, RowSign, RowTextKey] = withdrawal
    ? [COLORS.muted, "", "rows.withdrawal"]
    : income
      ? [COLORS.green, "+", "tx.typeIncome"]
      : deposit
        ? [COLORS.cyan, "", "tx.typeGoal"]
        : [COLORS.coral, "-", "tx.typeExpense"];

  const goal = deposit || withdrawal ? lookups.goal(record.goalId) : undefined;
  const category = lookups.categories.byId(record.categoryId);
  const icon = deposit || withdrawal ? goal?.icon || "savings" : category?.icon || (income ? "trending_up" : "receipt");

  let title: RowTitle;
  if (deposit || withdrawal || record.goalId) {
    const description = record.description?.replace(GOAL_LABEL_PREFIX, "");
    title = titleOf(goal?.name, description) ?? { key: "tx.typeGoal" };
  } else {
    title = titleOf(record.description, category?.name) ?? { key: "rows.untitled" };
  }
  return { icon, iconColor: color, title, label, labelColor: color, amountColor: color, sign };
}

/** DD.MM of a date key; nothing when the record has no date. */
export function shortDate(date: string | undefined): string {
  return date ? `${date.slice(8, 10)}.${date.slice(5, 7)}` : "";
}
