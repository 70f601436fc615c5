// The goals detail screen's list: filtered, searched, current goals first, then by progress.

import type { Goal } from "../document";
import { goalProgress, isGoalActive, type GoalProgress } from "../rules/goals";

export type GoalFilter = "all" | "active" | "completed";

export interface GoalRow {
  goal: Goal;
  figures: GoalProgress;
  /** Completed or reached: drawn in green. */
  done: boolean;
}

export interface GoalListQuery {
  filter: GoalFilter;
  search: string;
  language: string;
}

const nameOf = (goal: Goal) => (typeof goal.name === "string" ? goal.name : "");

export function goalList(goals: readonly Goal[], query: GoalListQuery): GoalRow[] {
  const needle = query.search.trim() === "" ? null : query.search.toLowerCase();
  const collator = new Intl.Collator(query.language);
  return goals
    .filter((goal) => {
      const completed = !isGoalActive(goal);
      if (query.filter === "active" && completed) return false;
      if (query.filter === "completed" && !completed) return false;
      return needle === null || nameOf(goal).toLowerCase().includes(needle);
    })
    .map((goal) => {
      const figures = goalProgress(goal);
      return { goal, figures, done: !isGoalActive(goal) || figures.reached };
    })
    .sort(
      (a, b) =>
        Number(!isGoalActive(a.goal)) - Number(!isGoalActive(b.goal)) ||
        b.figures.progress - a.figures.progress ||
        collator.compare(nameOf(a.goal), nameOf(b.goal)),
    );
}
