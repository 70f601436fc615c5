// @vitest-environment node
// A device's first sync pushes the whole document and merges a pull of every record; every later save
// pushes only its change, found by a scan of the stamps. Run: npx vitest bench --run src/cloud/sync.bench.ts

import { bench, describe } from "vitest";
import { benchDocument } from "../model/benchDocument";
import type { LoadedDocument } from "../model/document";
import { applyPull, buildPushBody, changedSince, type PullAnswer } from "./sync";

const document: LoadedDocument = benchDocument();
const now = Date.now();
// What the service sends back after that push: every record in its pushed form.
const pushed = buildPushBody(document, now);
const answer: PullAnswer = JSON.parse(JSON.stringify({ ...pushed, activityLogs: undefined, serverTimestamp: now }));

describe("sync of a large account", () => {
  bench("full push body, as sent", () => {
    JSON.stringify(buildPushBody(document, now));
  });

  bench("push body of what changed since the last push (nothing here)", () => {
    JSON.stringify(buildPushBody(document, now, changedSince("this-device", now, now)));
  });

  bench("merge of a pull that returns every record", () => {
    applyPull(document, answer, now);
  });
});
