// Renders a whole document's text off the page's main thread. The document arrives in slices so
// that no single message makes the main thread copy the whole history at once.

import { assembleDocumentText, elementPart, memberText, type MemberPart } from "./recordText";
import type { WholeTextReply, WholeTextRequest } from "./wholeText";

const jobs = new Map<number, MemberPart[]>();

function partsOf(job: number): MemberPart[] {
  let parts = jobs.get(job);
  if (!parts) jobs.set(job, (parts = []));
  return parts;
}

self.onmessage = (event: MessageEvent<WholeTextRequest>) => {
  const request = event.data;
  const parts = partsOf(request.job);
  switch (request.kind) {
    case "member": {
      const text = memberText(request.value);
      if (text !== undefined) parts.push({ key: request.key, text });
      break;
    }
    case "list":
      parts.push({ key: request.key, elements: [] });
      break;
    case "elements": {
      const list = parts[parts.length - 1];
      if (list && "elements" in list) for (const element of request.elements) list.elements.push(elementPart(element));
      break;
    }
    case "finish": {
      jobs.delete(request.job);
      const reply: WholeTextReply = { job: request.job, text: assembleDocumentText(parts) };
      self.postMessage(reply);
      break;
    }
  }
};
