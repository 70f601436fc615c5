// Reads a statement file in a Worker, so neither the bytes nor the parsing hold the page's main
// thread: the file is read in chunks with progress, and the lines come back in slices, each small
// enough for the main thread to receive in a few milliseconds.

import { readStatement, type StatementProgress, type StatementReading, type StatementSettings } from "./readStatement";
import type { StatementLine } from "./statement";
import { MAX_STATEMENT_BYTES } from "./statementText";

export interface StatementReaderRequest {
  job: number;
  file: Blob;
  settings: StatementSettings;
}

export type StatementReaderReply =
  | { job: number; kind: "progress"; progress: StatementProgress }
  | { job: number; kind: "lines"; lines: StatementLine[] }
  /** The reading; its lines are the ones sent before it in "lines" replies. */
  | { job: number; kind: "done"; reading: StatementReading }
  | { job: number; kind: "failure"; message: string };

/** Lines per reply. */
const SLICE_LINES = 5000;

/** The whole file as bytes, reporting how much has been read after each chunk. */
async function readBytes(file: Blob, report: (bytesRead: number) => void): Promise<Uint8Array> {
  const bytes = new Uint8Array(file.size);
  const reader = file.stream().getReader();
  let bytesRead = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    // A file that grew after it was chosen is read only as far as its size then.
    const chunk = value.subarray(0, bytes.length - bytesRead);
    bytes.set(chunk, bytesRead);
    bytesRead += chunk.length;
    report(bytesRead);
  }
  return bytes.subarray(0, bytesRead);
}

/** One reading job as the Worker runs it; every reply goes through `post`. */
export async function runStatementJob(request: StatementReaderRequest, post: (reply: StatementReaderReply) => void) {
  const { job, file, settings } = request;
  try {
    if (file.size > MAX_STATEMENT_BYTES) {
      post({ job, kind: "done", reading: { ok: false, failure: "tooLarge" } });
      return;
    }
    const progress = (bytesRead: number, linesParsed: number) =>
      post({ job, kind: "progress", progress: { bytesRead, totalBytes: file.size, linesParsed } });
    const bytes = await readBytes(file, (bytesRead) => progress(bytesRead, 0));
    const reading = readStatement(bytes, settings, (step) => progress(step.bytesRead, step.linesParsed));
    if (!reading.ok) {
      post({ job, kind: "done", reading });
      return;
    }
    for (let start = 0; start < reading.lines.length; start += SLICE_LINES) {
      post({ job, kind: "lines", lines: reading.lines.slice(start, start + SLICE_LINES) });
    }
    post({ job, kind: "done", reading: { ...reading, lines: [] } });
  } catch (error) {
    post({ job, kind: "failure", message: `Reading the statement failed: ${String(error)}` });
  }
}

interface Waiting {
  lines: StatementLine[];
  onProgress?: (progress: StatementProgress) => void;
  resolve(reading: StatementReading): void;
  reject(error: Error): void;
}

let worker: Worker | null = null;
let lastJob = 0;
const waiting = new Map<number, Waiting>();

function receive(reply: StatementReaderReply) {
  const job = waiting.get(reply.job);
  if (!job) return;
  switch (reply.kind) {
    case "progress":
      job.onProgress?.(reply.progress);
      break;
    case "lines":
      for (const line of reply.lines) job.lines.push(line);
      break;
    case "done":
      waiting.delete(reply.job);
      job.resolve(reply.reading.ok ? { ...reply.reading, lines: job.lines } : reply.reading);
      break;
    case "failure":
      waiting.delete(reply.job);
      job.reject(new Error(reply.message));
      break;
  }
}

function readerWorker(): Worker {
  if (!worker) {
    worker = new Worker(new URL("./statementReader.worker.ts", import.meta.url), { type: "module" });
    worker.onmessage = (event: MessageEvent<StatementReaderReply>) => receive(event.data);
    // A worker that cannot start or dies would leave every reading waiting; fail them instead.
    worker.onerror = (event) => {
      const error = new Error(`Statement reader failed: ${event.message || "could not start"}`);
      for (const job of waiting.values()) job.reject(error);
      waiting.clear();
      worker?.terminate();
      worker = null;
    };
  }
  return worker;
}

/**
 * Reads a statement file (as the file chooser gives it) in the Worker; `onProgress` hears of bytes
 * read and lines parsed. Where no Worker exists (unit tests, Node tools) the same job runs here.
 */
export function readStatementFile(
  file: Blob,
  settings: StatementSettings = {},
  onProgress?: (progress: StatementProgress) => void,
): Promise<StatementReading> {
  const job = ++lastJob;
  const done = new Promise<StatementReading>((resolve, reject) => waiting.set(job, { lines: [], onProgress, resolve, reject }));
  const request: StatementReaderRequest = { job, file, settings };
  if (typeof Worker === "undefined") void runStatementJob(request, receive);
  else readerWorker().postMessage(request);
  return done;
}
