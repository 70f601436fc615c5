// The analytics page's figures on documents from gen-dataset.py (10 000 and 100 000 transactions): the first
// opening (the month history built once), a month switch, and one added transaction. Prints medians with the
// machine. Run from ui/: npx vitest run --config ../bench/page/analytics.config.mjs

import { afterAll, test } from "vitest";
import type { ZembraDocument } from "../../ui/src/model/document";
import { computeBalance, computeTotalSavings } from "../../ui/src/model/figures/figures";
import { capitalFigures, goalsBreakdown, goalStatus, savingsOverview } from "../../ui/src/model/figures/goalBlocks";
import { goalHistory, lifetimeTotals } from "../../ui/src/model/figures/lifetimeBlocks";
import { categorySegments, monthAverages, monthGoalFlow, monthResults } from "../../ui/src/model/figures/monthBlocks";
import { createMonthHistory, type MonthHistory } from "../../ui/src/model/figures/monthHistory";
import { categoryTrend, monthlyFlow, trendMonths, worthSeries } from "../../ui/src/model/figures/trends";
import { RUNS, SIZES, generatedDocuments, printTable, timed, withOneMore } from "./measureSupport";

const load = generatedDocuments("analytics");

/** Every figure the page draws for one month, as its blocks compute them. */
function pageFigures(document: ZembraDocument, history: MonthHistory, year: number, month: number, balance: number, savings: number): unknown[] {
  const key = `${year}-${String(month + 1).padStart(2, "0")}`;
  const bucket = history.month(key);
  const today = new Date();
  const months = trendMonths(year, month);
  const segments = categorySegments(document.categories, bucket, "Uncategorized");
  const largest = segments.find((segment) => segment.category)?.category?.id;
  return [
    segments,
    capitalFigures(balance, savings, document.goals, document.settings.initialBalance),
    monthResults(bucket),
    monthAverages(bucket, key, today),
    savingsOverview(document.goals, savings),
    goalStatus(document.goals),
    monthGoalFlow(bucket),
    goalsBreakdown(document.goals),
    goalHistory(history),
    lifetimeTotals(history, today),
    monthlyFlow(history, months),
    worthSeries(history, months, balance, savings),
    largest ? categoryTrend(history, months, document.categories, largest) : null,
  ];
}

const rows: string[][] = [];

test.each(SIZES)("%i transactions", (size) => {
  const document = load(size);
  const [year, month] = document.transactions[0].date.split("-").map(Number);
  const balance = computeBalance(document);
  const savings = computeTotalSavings(document);

  // Opening: a history that has never seen the document, then every block's figures.
  const openMs = timed(() => {
    const follow = createMonthHistory();
    pageFigures(document, follow(document.transactions), year, month - 1, balance, savings);
  });
  const follow = createMonthHistory();
  const history = follow(document.transactions);
  // A month switch: the history stays, the month's blocks and the twelve trend months are read anew.
  const switchMs = timed((index) => pageFigures(document, history, year, (month - 2 - (index % 12) + 24) % 12, balance, savings));
  // One added transaction: the history moves by it, then every figure is drawn again. The versions, each one
  // add after the previous, are made before the clock starts: making them is the store's work.
  const versions: ZembraDocument[] = [];
  for (let index = 0, last = document; index < RUNS; index++) versions.push((last = withOneMore(last, index)));
  const addMs = timed((index) => {
    const version = versions[index];
    pageFigures(version, follow(version.transactions), year, month - 1, balance, savings);
  });
  const format = (ms: number) => ms.toFixed(2);
  rows.push([size.toLocaleString("en"), String(history.monthKeys.length), format(openMs), format(switchMs), format(addMs)]);
});

afterAll(() => {
  const header = ["transactions", "months", "page opened (history built + every figure)", "month switch (every figure)", "one added transaction (history moved + every figure)"];
  printTable("", header, rows);
});
