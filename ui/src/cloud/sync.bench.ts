// @vitest-environment node
// Every save pushes the whole document and merges a pull of every record back, so both must stay cheap
// for a large account. Run: npx vitest bench --run src/cloud/sync.bench.ts

import { bench, describe } from "vitest";
import { benchDocument } from "../model/benchDocument";
import type { LoadedDocument } from "../model/document";
import { applyPull, buildPushBody, type PullAnswer } from "./sync";

const document: LoadedDocument = benchDocument();
const now = Date.now();
// What the service sends back after that push: every record in its pushed form.
const pushed = buildPushBody(document, now);
const answer: PullAnswer = JSON.parse(JSON.stringify({ ...pushed, activityLogs: undefined, serverTimestamp: now }));

describe("sync of a large account", () => {
  bench("full push body, as sent", () => {
    JSON.stringify(buildPushBody(document, now));
  });

  bench("merge of a pull that returns every record", () => {
    applyPull(document, answer, now);
  });
});
