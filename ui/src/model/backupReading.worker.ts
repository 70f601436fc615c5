// Decodes, parses and checks a chosen backup off the page's main thread; an accepted document goes back in slices.

import { BACKUP_MAX_BYTES, readBackupBytes, readBackupText, type BackupReading } from "./backup";
import { documentSlices, type BackupReadingReply, type BackupReadingRequest } from "./backupReading";

/** The pieces of a text that arrives piece by piece, and their length so far. */
let pieces: string[] = [];
let received = 0;

function answer(reading: BackupReading) {
  if (!reading.ok) {
    self.postMessage({ kind: "refused", fault: reading.fault, detail: reading.detail } satisfies BackupReadingReply);
    return;
  }
  for (const reply of documentSlices(reading.document)) self.postMessage(reply);
}

self.onmessage = (event: MessageEvent<BackupReadingRequest>) => {
  const request = event.data;
  switch (request.kind) {
    case "bytes":
      answer(readBackupBytes(request.bytes));
      break;
    case "piece":
      pieces.push(request.text);
      received += request.text.length;
      // Nothing past the limit is kept: a file the host let through cannot grow here either.
      if (received > BACKUP_MAX_BYTES) {
        pieces = [];
        answer({ ok: false, fault: "too_large", detail: `The file is larger than ${BACKUP_MAX_BYTES} bytes` });
      }
      break;
    case "end": {
      const text = pieces.join("");
      pieces = [];
      received = 0;
      answer(readBackupText(text));
      break;
    }
  }
};
