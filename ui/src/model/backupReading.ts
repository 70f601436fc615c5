// Reading a chosen backup without holding the page's main thread: the bytes or text go to a Worker, which
// decodes, parses and checks them, and sends a document it accepts back in slices, so that no single message
// makes the main thread copy a long history at once. Without Workers (unit tests, Node tools) it reads here.

import { readBackupBytes as readBytesHere, readBackupText as readTextHere, type BackupFault, type BackupReading } from "./backup";
import type { ZembraDocument } from "./document";

/** The whole file's bytes, or its text piece by piece up to "end". */
export type BackupReadingRequest = { kind: "bytes"; bytes: Uint8Array } | { kind: "piece"; text: string } | { kind: "end" };

export type BackupReadingReply =
  | { kind: "refused"; fault: BackupFault; detail: string }
  | { kind: "member"; key: string; value: unknown }
  | { kind: "list"; key: string }
  | { kind: "records"; records: unknown[] }
  | { kind: "done" };

/** Records per message: copying a slice this size takes the main thread a few milliseconds. */
export const SLICE_RECORDS = 2000;

/** The messages that hand an accepted document over, slice by slice. */
export function* documentSlices(document: ZembraDocument): Generator<BackupReadingReply> {
  for (const [key, value] of Object.entries(document)) {
    if (!Array.isArray(value)) {
      yield { kind: "member", key, value };
      continue;
    }
    yield { kind: "list", key };
    for (let start = 0; start < value.length; start += SLICE_RECORDS)
      yield { kind: "records", records: value.slice(start, start + SLICE_RECORDS) };
  }
  yield { kind: "done" };
}

/** Puts a document back together from its slices; `take` answers the reading once "done" or "refused" arrives. */
export function documentAssembler(): (reply: BackupReadingReply) => BackupReading | null {
  const document: Record<string, unknown> = {};
  let list: unknown[] = [];
  return (reply) => {
    switch (reply.kind) {
      case "refused":
        return { ok: false, fault: reply.fault, detail: reply.detail };
      case "member":
        document[reply.key] = reply.value;
        return null;
      case "list":
        list = [];
        document[reply.key] = list;
        return null;
      case "records":
        for (const record of reply.records) list.push(record);
        return null;
      case "done":
        return { ok: true, document: document as unknown as ZembraDocument };
    }
  };
}

function readInWorker(requests: AsyncIterable<BackupReadingRequest>): Promise<BackupReading> {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL("./backupReading.worker.ts", import.meta.url), { type: "module" });
    let settled = false;
    const settle = (outcome: () => void) => {
      if (settled) return;
      settled = true;
      worker.terminate();
      outcome();
    };
    const take = documentAssembler();
    worker.onmessage = (event: MessageEvent<BackupReadingReply>) => {
      const reading = take(event.data);
      if (reading) settle(() => resolve(reading));
    };
    worker.onerror = (event) => settle(() => reject(new Error(`Backup reading worker failed: ${event.message || "could not start"}`)));
    void (async () => {
      try {
        // Copied, not transferred: a Worker that fails leaves the bytes for the reading here.
        for await (const request of requests) if (!settled) worker.postMessage(request);
      } catch (error) {
        settle(() => reject(error));
      }
    })();
  });
}

/** The pieces as the Worker's requests, ending with "end". */
async function* pieceRequests(pieces: AsyncIterable<string>): AsyncGenerator<BackupReadingRequest> {
  for await (const text of pieces) yield { kind: "piece", text };
  yield { kind: "end" };
}

async function* once(request: BackupReadingRequest): AsyncGenerator<BackupReadingRequest> {
  yield request;
}

/** As `readBackupBytes` of ./backup, off the main thread. */
export async function readBackupBytes(bytes: Uint8Array): Promise<BackupReading> {
  if (typeof Worker !== "undefined") {
    try {
      return await readInWorker(once({ kind: "bytes", bytes }));
    } catch (error) {
      console.error("Reading the backup on the main thread instead:", error);
    }
  }
  return readBytesHere(bytes);
}

/**
 * A backup's text that arrives in pieces (a host reads a chosen file out in bounded parts), read as
 * `readBackupText` of ./backup does, off the main thread: each piece goes to the Worker as it arrives.
 * A failure to read a piece rejects.
 */
export async function readBackupPieces(pieces: AsyncIterable<string>): Promise<BackupReading> {
  if (typeof Worker !== "undefined") return readInWorker(pieceRequests(pieces));
  const parts: string[] = [];
  for await (const text of pieces) parts.push(text);
  return readTextHere(parts.join(""));
}
