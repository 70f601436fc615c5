// Category rules: the first rule in list order that a statement line meets gives the line its category. A rule
// that cannot be read (a pattern that is no regular expression, or one that could take exponential time) is
// left out and named, so the rule editor can show it; it never stops the others.

import type { StatementLine, StatementRule } from "./statement";

/** Longest rule text kept: enough for any payee name or pattern someone writes by hand. */
export const RULE_TEXT_MAX_LENGTH = 200;
/** How much of a line's text a rule reads: bounds the work of every pattern. */
export const TESTED_TEXT_MAX_LENGTH = 500;

export type RuleProblem = "emptyText" | "textTooLong" | "badPattern" | "slowPattern" | "badAmountRange" | "noCategory";

/**
 * A group with a repeat inside that is itself repeated, as in `(a+)+` or `(\w*)*`: the shape whose
 * backtracking grows exponentially with the text.
 */
const NESTED_REPEAT = /\((?:[^()\\]|\\.)*[+*}](?:[^()\\]|\\.)*\)[+*{]/;

/** Why a rule cannot be used, or null when it can. */
export function ruleProblem(rule: Pick<StatementRule, "match" | "text" | "minAmount" | "maxAmount" | "categoryId">): RuleProblem | null {
  if (typeof rule.categoryId !== "string" || !rule.categoryId) return "noCategory";
  // Rules come from synced documents too: a damaged one is a problem to show, never a throw.
  if (typeof rule.text !== "string" || !rule.text.trim()) return "emptyText";
  if (rule.text.length > RULE_TEXT_MAX_LENGTH) return "textTooLong";
  const { minAmount, maxAmount } = rule;
  if ([minAmount, maxAmount].some((bound) => bound !== undefined && !(Number.isFinite(bound) && bound >= 0))) return "badAmountRange";
  if (minAmount !== undefined && maxAmount !== undefined && minAmount > maxAmount) return "badAmountRange";
  if (rule.match !== "pattern") return null;
  try {
    new RegExp(rule.text, "iu");
  } catch {
    return "badPattern";
  }
  return NESTED_REPEAT.test(rule.text) ? "slowPattern" : null;
}

type Test = (text: string) => boolean;

function textTest(rule: StatementRule): Test {
  const wanted = rule.text.trim().toLocaleLowerCase();
  if (rule.match === "equals") return (text) => text.trim().toLocaleLowerCase() === wanted;
  if (rule.match === "contains") return (text) => text.toLocaleLowerCase().includes(wanted);
  const pattern = new RegExp(rule.text, "iu");
  return (text) => pattern.test(text);
}

function textsOf(line: StatementLine, field: StatementRule["field"]): string[] {
  const texts =
    field === "description" ? [line.description] : field === "payee" ? [line.payee ?? ""] : [line.description, line.payee ?? ""];
  return texts.map((text) => text.slice(0, TESTED_TEXT_MAX_LENGTH));
}

function meetsAmount(rule: StatementRule, amount: number): boolean {
  if (rule.sign === "income" && amount <= 0) return false;
  if (rule.sign === "expense" && amount >= 0) return false;
  const size = Math.abs(amount);
  return (rule.minAmount === undefined || size >= rule.minAmount) && (rule.maxAmount === undefined || size <= rule.maxAmount);
}

export interface CompiledRules {
  /** The category of the first rule the line meets, or undefined. */
  categoryOf(line: StatementLine): string | undefined;
  /** The rules left out, by id, with the reason. */
  invalid: ReadonlyMap<string, RuleProblem>;
}

/** The rules, ready to apply to many lines; rules whose category `hasCategory` denies are passed over. */
export function compileRules(rules: readonly StatementRule[], hasCategory: (id: string) => boolean = () => true): CompiledRules {
  const invalid = new Map<string, RuleProblem>();
  const usable: Array<{ rule: StatementRule; test: Test }> = [];
  for (const rule of [...rules].sort((a, b) => (Number(a.order) || 0) - (Number(b.order) || 0))) {
    const problem = ruleProblem(rule);
    if (problem) invalid.set(rule.id, problem);
    else if (hasCategory(rule.categoryId)) usable.push({ rule, test: textTest(rule) });
  }
  return {
    invalid,
    categoryOf(line) {
      for (const { rule, test } of usable) {
        if (meetsAmount(rule, line.amount) && textsOf(line, rule.field).some(test)) return rule.categoryId;
      }
      return undefined;
    },
  };
}
