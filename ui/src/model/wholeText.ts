// The whole document's text for the rare whole saves (import, reset, repair). Everyday changes send
// only changed records; this path exists so that even a whole save never holds the main thread.


export type WholeTextRequest =
  | { job: number; kind: "member"; key: string; value: unknown }
  | { job: number; kind: "list"; key: string }
  | { job: number; kind: "elements"; elements: unknown[] }
  | { job: number; kind: "finish" };

export interface WholeTextReply {
  job: number;
  text: string;
}

/** Records per message: copying a slice this size takes a few milliseconds. */
const SLICE_RECORDS = 2000;

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

let worker: Worker | null = null;
let lastJob = 0;
const waiting = new Map<number, { resolve(text: string): void; reject(error: Error): void }>();

function textWorker(): Worker {
  if (!worker) {
    worker = new Worker(new URL("./wholeText.worker.ts", import.meta.url), { type: "module" });
    worker.onmessage = (event: MessageEvent<WholeTextReply>) => {
      waiting.get(event.data.job)?.resolve(event.data.text);
      waiting.delete(event.data.job);
    };
    // A worker that cannot start or fails would leave every save waiting; fail them instead.
    worker.onerror = (event) => {
      const error = new Error(`Document text worker failed: ${event.message || "could not start"}`);
      for (const job of waiting.values()) job.reject(error);
      waiting.clear();
      worker?.terminate();
      worker = null;
    };
  }
  return worker;
}

async function renderInWorker(document: object): Promise<string> {
  const target = textWorker();
  const job = ++lastJob;
  const done = new Promise<string>((resolve, reject) => waiting.set(job, { resolve, reject }));
  for (const [key, value] of Object.entries(document)) {
    if (!Array.isArray(value)) {
      target.postMessage({ job, kind: "member", key, value } satisfies WholeTextRequest);
      continue;
    }
    target.postMessage({ job, kind: "list", key } satisfies WholeTextRequest);
    for (let start = 0; start < value.length; start += SLICE_RECORDS) {
      target.postMessage({ job, kind: "elements", elements: value.slice(start, start + SLICE_RECORDS) } satisfies WholeTextRequest);
      await nextTask();
    }
  }
  target.postMessage({ job, kind: "finish" } satisfies WholeTextRequest);
  return done;
}

/**
 * Resolves to JSON.stringify(document, null, 2), rendered in a Worker. The caller must not change
 * the document in place meanwhile (store documents are never changed in place). Without Workers
 * (unit tests, Node tools) the text is rendered here.
 */
export async function renderWholeText(document: object): Promise<string> {
  if (typeof Worker !== "undefined") {
    try {
      return await renderInWorker(document);
    } catch (error) {
      console.error("Rendering the document text on the main thread instead:", error);
    }
  }
  return JSON.stringify(document, null, 2);
}
