// Reads statement files off the page's main thread; see statementReader.ts.

import { runStatementJob, type StatementReaderRequest } from "./statementReader";

self.onmessage = (event: MessageEvent<StatementReaderRequest>) => {
  void runStatementJob(event.data, (reply) => self.postMessage(reply));
};
