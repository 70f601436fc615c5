// Renders a whole document's text off the page's main thread. The document arrives in slices so
// that no single message makes the main thread copy the whole history at once.

import type { WholeTextReply, WholeTextRequest } from "./wholeText";

/** Documents being received, by job, with the list the next slice belongs to. */
const jobs = new Map<number, { document: Record<string, unknown>; list: unknown[] }>();

self.onmessage = (event: MessageEvent<WholeTextRequest>) => {
  const request = event.data;
  let job = jobs.get(request.job);
  if (!job) jobs.set(request.job, (job = { document: {}, list: [] }));
  switch (request.kind) {
    case "member":
      job.document[request.key] = request.value;
      break;
    case "list":
      job.list = [];
      job.document[request.key] = job.list;
      break;
    case "elements":
      for (const element of request.elements) job.list.push(element);
      break;
    case "finish": {
      jobs.delete(request.job);
      const reply: WholeTextReply = { job: request.job, text: JSON.stringify(job.document, null, 2) };
      self.postMessage(reply);
      break;
    }
  }
};
