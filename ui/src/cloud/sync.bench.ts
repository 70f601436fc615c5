// @vitest-environment node
// A device's first sync pushes the whole document and merges a pull of every record; every later save
// pushes only its change: the first after a start found by a scan of the stamps, the others from the
// changes the page noted. An everyday pull merges into the document the page holds; the baseline next to
// it is the same merge with the document read from its text and written back whole, as runs once did.
// Run: npx vitest bench --run src/cloud/sync.bench.ts

import { bench, describe } from "vitest";
import { benchDocument } from "../../tests/support/benchDocument";
import { completeDocument, serializeDocument, type ZembraDocument } from "../model/document";
import { changesBetween } from "../model/changes";
import { applyPull } from "./merge";
import { buildPushBody, changedSince, type PullAnswer } from "./wire";
import { UnpushedChanges } from "./unpushed";

const document: ZembraDocument = benchDocument();
const now = Date.now();
// What the service sends back after that push: every record in its pushed form.
const pushed = buildPushBody(document, now);
const answer: PullAnswer = JSON.parse(JSON.stringify({ ...pushed, activityLogs: undefined, serverTimestamp: now }));
// Another device's one new transaction.
const oneChange: PullAnswer = {
  transactions: [{ ...pushed.transactions[0], id: "tx-from-phone", updatedAt: now + 1, deviceId: "phone" }],
  serverTimestamp: now,
};
const documentText = serializeDocument(document);
// One transaction added here after the last acknowledged push, as the page notes it.
const afterOneChange: ZembraDocument = {
  ...document,
  transactions: [{ ...document.transactions[0], id: "tx-here", updatedAt: now + 2, deviceId: "this-device" }, ...document.transactions],
};
const unpushed = new UnpushedChanges(() => "this-device");
const journalMark = { through: now, idsAtThrough: [] };
unpushed.acknowledged(now, journalMark);
unpushed.note(changesBetween(document, afterOneChange), "local");

describe("sync of a large account", () => {
  bench("full push body, as sent", () => {
    JSON.stringify(buildPushBody(document, now));
  });

  bench("push body of one change, found by a scan of the stamps (first push after a start)", () => {
    JSON.stringify(buildPushBody(afterOneChange, now, changedSince("this-device", now, journalMark)));
  });

  bench("push body of one change, from the changes the page noted", () => {
    JSON.stringify(buildPushBody({ ...afterOneChange, ...unpushed.lists() }, now, changedSince("this-device", now, journalMark)));
  });

  bench("merge of a pull that returns every record", () => {
    applyPull(document, answer, now);
  });
});

describe("a pull of one record from another device", () => {
  bench("merged into the document held in memory", () => {
    applyPull(document, oneChange, now);
  });

  bench("baseline: read from text, merged, written back whole", () => {
    serializeDocument(applyPull(completeDocument(JSON.parse(documentText)), oneChange, now));
  });
});
