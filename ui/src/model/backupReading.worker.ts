// Decodes, parses and checks a chosen backup off the page's main thread; an accepted document goes back in slices.

import { readBackupBytes, readBackupText } from "./backup";
import { documentSlices, type BackupReadingReply, type BackupReadingRequest } from "./backupReading";

self.onmessage = (event: MessageEvent<BackupReadingRequest>) => {
  const request = event.data;
  const reading = request.kind === "bytes" ? readBackupBytes(request.bytes) : readBackupText(request.text);
  if (!reading.ok) {
    self.postMessage({ kind: "refused", fault: reading.fault, detail: reading.detail } satisfies BackupReadingReply);
    return;
  }
  for (const reply of documentSlices(reading.document)) self.postMessage(reply);
};
