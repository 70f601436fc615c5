// Backups of the open account: export through the host's save dialog (a download without a host), and import
// of a chosen file: read strictly, the current document kept beside itself, then merged in as this device's
// newest change so the next sync sends it.

import { backupFileName, beforeImportFileName, type BackupReading } from "../model/backup";
import { readBackupBytes, readBackupPieces } from "../model/backupReading";
import type { ZembraDocument } from "../model/document";
import { serializeDocument } from "../model/document";
import type { StoreCore } from "./core";
import type { BackupFiles, StoreDependencies } from "./environment";
import type { LaterLists } from "./laterList";
import type { Persistence } from "./persistence";
import type { BackupOperations, ImportOutcome } from "./types";

/** Starts a download of the text under the name: the browser's own save. */
function download(text: string, fileName: string, type = "application/json"): void {
  const address = URL.createObjectURL(new Blob([text], { type }));
  const link = Object.assign(document.createElement("a"), { href: address, download: fileName });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(address), 60_000);
}

export function createBackup(
  core: StoreCore,
  { env }: StoreDependencies,
  files: BackupFiles,
  persistence: () => Persistence,
  later: LaterLists,
  importDocument: (backup: ZembraDocument) => Promise<void>,
): BackupOperations {
  /** The host's copy is the document on screen once the write of it has settled. */
  const settled = async () => {
    await persistence()
      .writeOf(core.state.data)
      ?.catch(() => undefined);
  };

  const importReading = async (read: Promise<BackupReading>): Promise<ImportOutcome> => {
    const reading = await read;
    if (!reading.ok) {
      console.warn("Backup refused:", reading.detail);
      return { ok: false, canceled: false, fault: reading.fault };
    }
    const dataDir = core.state.dataDir;
    if (!dataDir) return { ok: false, canceled: false, fault: "no_account" };
    await settled();
    // Undoing an import by hand needs the document it replaced; no copy, no import.
    await files.keepDocumentAs(dataDir, beforeImportFileName(env.now()));
    await importDocument(reading.document);
    return { ok: true };
  };

  return {
    backupDialogs: () => files.hasDialogs(),
    exportBackup: async () => {
      const { dataDir, currentUser } = core.state;
      if (!dataDir) throw new Error("There is no account to export");
      const fileName = backupFileName(currentUser?.id, env.now());
      if (files.hasDialogs()) {
        await settled();
        const title = env.translate(core.state.language, "settings.exportLabel");
        return (await files.exportDocument(dataDir, fileName, title)) ? "saved" : "canceled";
      }
      download(serializeDocument(await later.whole(core.state.data)), fileName);
      return "saved";
    },
    importBackupFromDialog: async () => {
      const chosen = await files.openBackupFile(env.translate(core.state.language, "settings.importLabel"));
      if (chosen === null) return { ok: false, canceled: true };
      return importReading(readBackupPieces(chosen.pieces));
    },
    importBackupBytes: (bytes) => importReading(readBackupBytes(bytes)),
    exportTextFile: async (title, fileName, text) => {
      if (files.hasDialogs()) return (await files.saveTextFile(title, fileName, text)) ? "saved" : "canceled";
      download(text, fileName, "text/csv;charset=utf-8");
      return "saved";
    },
    openStatementFromDialog: (title) => files.openStatementFile(title),
  };
}
