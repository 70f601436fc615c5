// Reading a chosen backup without holding the page's main thread: the bytes or text go to a Worker, which
// decodes, parses and checks them, and sends a document it accepts back in slices, so that no single message
// makes the main thread copy a long history at once. Without Workers (unit tests, Node tools) it reads here.

import { readBackupBytes as readBytesHere, readBackupText as readTextHere, type BackupFault, type BackupReading } from "./backup";
import type { ZembraDocument } from "./document";

export type BackupReadingRequest = { kind: "bytes"; bytes: Uint8Array } | { kind: "text"; text: string };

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
    for (let start = 0; start < value.length; start += SLICE_RECORDS) yield { kind: "records", records: value.slice(start, start + SLICE_RECORDS) };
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

function readInWorker(request: BackupReadingRequest): Promise<BackupReading> {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL("./backupReading.worker.ts", import.meta.url), { type: "module" });
    const take = documentAssembler();
    worker.onmessage = (event: MessageEvent<BackupReadingReply>) => {
      const reading = take(event.data);
      if (!reading) return;
      worker.terminate();
      resolve(reading);
    };
    worker.onerror = (event) => {
      worker.terminate();
      reject(new Error(`Backup reading worker failed: ${event.message || "could not start"}`));
    };
    // Copied, not transferred: a Worker that fails leaves the bytes for the reading here.
    worker.postMessage(request);
  });
}

async function read(request: BackupReadingRequest): Promise<BackupReading> {
  if (typeof Worker !== "undefined") {
    try {
      return await readInWorker(request);
    } catch (error) {
      console.error("Reading the backup on the main thread instead:", error);
    }
  }
  return request.kind === "bytes" ? readBytesHere(request.bytes) : readTextHere(request.text);
}

/** As `readBackupBytes` of ./backup, off the main thread. */
export const readBackupBytes = (bytes: Uint8Array): Promise<BackupReading> => read({ kind: "bytes", bytes });

/** As `readBackupText` of ./backup, off the main thread. */
export const readBackupText = (text: string): Promise<BackupReading> => read({ kind: "text", text });
