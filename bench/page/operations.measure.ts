// The operations screen's search per keystroke and the home page's figures after one change, on
// documents from gen-dataset.py (10 000 and 100 000 transactions). Prints medians with the machine.
// Run from ui/: npx vitest run --config ../bench/page/operations.config.mjs

import { afterAll, test } from "vitest";
import type { Transaction, ZembraDocument } from "../../ui/src/model/document";
import { createFiguresMemo } from "../../ui/src/model/figures/figures";
import { homeGoalRows, monthSpendingTable } from "../../ui/src/model/figures/homeBlocks";
import { monthList } from "../../ui/src/model/queries/monthList";
import { searchIndexOf, searchOperations } from "../../ui/src/model/queries/operationsSearch";
import { RUNS, SIZES, generatedDocuments, printTable, timed, withOneMore } from "./measureSupport";

const QUERY = "продукты 150";
const load = generatedDocuments("operations");

/** Each keystroke of the query: the text typed so far. */
const keystrokes = Array.from({ length: QUERY.length }, (_, index) => QUERY.slice(0, index + 1));

function perKeystroke(search: (text: string) => unknown): number {
  return timed(() => {
    for (const text of keystrokes) search(text);
  }) / keystrokes.length;
}

/** What searching costs without prepared text: every record lower-cased and formatted per keystroke. */
function unpreparedSearch(records: readonly Transaction[], document: ZembraDocument, text: string): Transaction[] {
  const query = text.toLowerCase();
  return records.filter((record) => {
    const category = document.categories.find((entry) => entry.id === record.categoryId);
    const goal = document.goals.find((entry) => entry.id === record.goalId);
    return [record.description ?? "", category?.name ?? "", goal?.name ?? "", String(record.amount)].some((field) =>
      field.toLowerCase().includes(query),
    );
  });
}

const rows: string[][] = [];

test.each(SIZES)("%i transactions", (size) => {
  const document = load(size);
  const monthKey = document.transactions[0].date.slice(0, 7);
  const month = monthList(document.transactions, monthKey);
  const all = document.transactions;

  // New versions are made before the clock starts: making them is the store's work, not the screen's.
  const listVersions = Array.from({ length: RUNS }, (_, index) => withOneMore(document, index));
  const openMs = timed((index) => {
    const version = listVersions[index];
    searchOperations(searchIndexOf(monthList(version.transactions, monthKey)), document.categories, document.goals, { text: "", filter: "all" });
  });
  const monthIndex = searchIndexOf(month);
  const monthKeystroke = perKeystroke((text) => searchOperations(monthIndex, document.categories, document.goals, { text, filter: "all" }));
  const coldStart = performance.now();
  const historyIndex = searchIndexOf(all);
  const prepareMs = performance.now() - coldStart;
  const historyKeystroke = perKeystroke((text) => searchOperations(historyIndex, document.categories, document.goals, { text, filter: "all" }));
  const unpreparedKeystroke = perKeystroke((text) => unpreparedSearch(all, document, text));
  // As the store does: one calculator that follows the document from version to version.
  const figures = createFiguresMemo();
  figures(document, monthKey);
  const figureVersions = Array.from({ length: RUNS }, (_, index) => withOneMore(document, RUNS + index));
  const figuresMs = timed((index) => {
    const version = figureVersions[index];
    figures(version, monthKey);
    const records = monthList(version.transactions, monthKey);
    records.slice(0, 5);
    monthSpendingTable(version.categories, records, "Uncategorized").slice(0, 5);
    homeGoalRows(version.goals);
  });
  const format = (ms: number) => ms.toFixed(2);
  rows.push([
    size.toLocaleString("en"),
    String(month.length),
    format(openMs),
    format(monthKeystroke),
    format(prepareMs),
    format(historyKeystroke),
    format(unpreparedKeystroke),
    format(figuresMs),
  ]);
});

afterAll(() => {
  const header = [
    "transactions",
    "month records",
    "screen list after a change",
    "keystroke, month",
    "index of the whole history, first time",
    "keystroke, whole history",
    "keystroke, whole history unprepared",
    "home figures after a change",
  ];
  printTable(`; keystrokes type "${QUERY}"`, header, rows);
});
