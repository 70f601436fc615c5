import type { Goal } from "../document";

export function isGoalActive(goal: Pick<Goal, "completedAt">): boolean {
  return goal.completedAt === undefined || goal.completedAt === null || goal.completedAt === "";
}
