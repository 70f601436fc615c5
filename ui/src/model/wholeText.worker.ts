// Renders a whole document's text off the page's main thread, and sends it when asked. The document
// arrives in slices so that no single message makes the main thread copy the whole history at once.

import { sendText, type WholeTextReply, type WholeTextRequest } from "./wholeText";

/** Documents being received, by job, with the list the next slice belongs to. */
const jobs = new Map<number, { document: Record<string, unknown>; list: unknown[] }>();

async function finish(job: number, document: Record<string, unknown>, upload: (WholeTextRequest & { kind: "finish" })["upload"]) {
  const text = JSON.stringify(document, null, 2);
  let reply: WholeTextReply;
  if (!upload) {
    reply = { job, kind: "text", text };
  } else {
    try {
      reply = { job, kind: "answer", answer: await sendText(text, upload) };
    } catch (error) {
      reply = { job, kind: "failure", message: `Failed to send the document: ${String(error)}` };
    }
  }
  self.postMessage(reply);
}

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
    case "finish":
      jobs.delete(request.job);
      void finish(request.job, job.document, request.upload);
      break;
  }
};
