// The whole document's text for the rare whole saves (import, reset, repair). Everyday changes send
// only changed records; this path exists so that even a whole save never holds the main thread, and,
// with a host, never holds the text there either: the Worker sends it itself.

export interface WholeTextUpload {
  address: string;
  method: "PUT";
}

/** What the receiver of an upload answered. */
export interface UploadAnswer {
  status: number;
  body: string;
}

export type WholeTextRequest =
  | { job: number; kind: "member"; key: string; value: unknown }
  | { job: number; kind: "list"; key: string }
  | { job: number; kind: "elements"; elements: unknown[] }
  | { job: number; kind: "finish"; upload?: WholeTextUpload };

export type WholeTextReply =
  | { job: number; kind: "text"; text: string }
  | { job: number; kind: "answer"; answer: UploadAnswer }
  | { job: number; kind: "failure"; message: string };

/** Records per message: copying a slice this size takes a few milliseconds. */
const SLICE_RECORDS = 2000;

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

let worker: Worker | null = null;
let lastJob = 0;
const waiting = new Map<number, { resolve(reply: WholeTextReply): void; reject(error: Error): void }>();

function textWorker(): Worker {
  if (!worker) {
    worker = new Worker(new URL("./wholeText.worker.ts", import.meta.url), { type: "module" });
    worker.onmessage = (event: MessageEvent<WholeTextReply>) => {
      waiting.get(event.data.job)?.resolve(event.data);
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

async function runInWorker(document: object, upload?: WholeTextUpload): Promise<WholeTextReply> {
  const target = textWorker();
  const job = ++lastJob;
  const done = new Promise<WholeTextReply>((resolve, reject) => waiting.set(job, { resolve, reject }));
  // The Worker may fail while slices are still being posted; the caller sees it when it awaits.
  done.catch(() => undefined);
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
  target.postMessage({ job, kind: "finish", upload } satisfies WholeTextRequest);
  return done;
}

/** Sends a text as the body of `upload`; used by the Worker and, without one, here. */
export async function sendText(text: string, upload: WholeTextUpload): Promise<UploadAnswer> {
  const response = await fetch(upload.address, { method: upload.method, body: text });
  return { status: response.status, body: await response.text() };
}

/**
 * Resolves to JSON.stringify(document, null, 2), rendered in a Worker. The caller must not change
 * the document in place meanwhile (store documents are never changed in place). Without Workers
 * (unit tests, Node tools) the text is rendered here.
 */
export async function renderWholeText(document: object): Promise<string> {
  if (typeof Worker !== "undefined") {
    try {
      const reply = await runInWorker(document);
      if (reply.kind === "text") return reply.text;
    } catch (error) {
      console.error("Rendering the document text on the main thread instead:", error);
    }
  }
  return JSON.stringify(document, null, 2);
}

/**
 * Renders the document's text as `renderWholeText` does and sends it as the body of `upload`, from the
 * Worker when there is one. Resolves to the receiver's answer; rejects when the request could not be
 * made at all. A Worker that cannot start or cannot send hands the work back to this thread (a whole
 * save sent twice writes the same text twice).
 */
export async function uploadWholeText(document: object, upload: WholeTextUpload): Promise<UploadAnswer> {
  if (typeof Worker !== "undefined") {
    try {
      const reply = await runInWorker(document, upload);
      if (reply.kind === "answer") return reply.answer;
      console.error("Sending the document text from the main thread instead:", reply.kind === "failure" ? reply.message : reply.kind);
    } catch (error) {
      console.error("Sending the document text from the main thread instead:", error);
    }
  }
  return sendText(JSON.stringify(document, null, 2), upload);
}
