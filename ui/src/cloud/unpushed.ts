// What this device changed in one folder since the service last acknowledged a push, noted from the
// store's commits, so a push body is built from the change rather than from a scan of every stamp.
//
// The notes start incomplete: changes made before this page started (or before the folder's document was
// loaded) are not among them, and only a push found by the stamp scan covers those. Once a push is
// acknowledged, every change not in it was committed after it began and so is noted here.

import type { DocumentChanges } from "../model/changes";
import { SYNCED_LISTS, type Activity, type LoadedDocument, type SyncedList } from "../model/document";
import { stampOf } from "../model/rules/stamps";
import { isJournalEntryPushed, type JournalMark } from "./wire";

const NOTED_LISTS = SYNCED_LISTS;
type NotedList = SyncedList;
type NotedRecord = NonNullable<LoadedDocument[NotedList]>[number];
/** Where a change came from, as the store names it: made here, or a sync's merge. */
type Origin = "local" | "sync";

/** The lists a push body is built from. */
export type UnpushedLists = Required<Pick<LoadedDocument, NotedList | "activities">>;

export class UnpushedChanges {
  private readonly records = new Map<NotedList, Map<string, NotedRecord>>(NOTED_LISTS.map((list) => [list, new Map()]));
  private readonly activities = new Map<string, Activity>();
  private coversAll = false;

  constructor(private readonly deviceId: () => string) {}

  /** A loaded document: nothing noted covers it until a push is acknowledged again. */
  startOver(): void {
    for (const noted of this.records.values()) noted.clear();
    this.activities.clear();
    this.coversAll = false;
  }

  /**
   * Notes the records a commit put with this device's stamp (local changes, and merges the sync made
   * versions of its own for), and the journal entries of local changes.
   */
  note(changes: DocumentChanges, origin: Origin): void {
    const deviceId = this.deviceId();
    for (const list of NOTED_LISTS) {
      const listChanges = changes.lists[list];
      if (!listChanges) continue;
      const noted = this.records.get(list)!;
      for (const id of listChanges.removed) noted.delete(id);
      for (const { record } of listChanges.put) {
        // A version of another device's replaces ours: the service holds it already.
        if (stampOf(record).deviceId === deviceId) noted.set(record.id, record);
        else noted.delete(record.id);
      }
    }
    if (origin === "local") for (const { record } of changes.lists.activities?.put ?? []) this.activities.set(record.id, record);
  }

  /** The noted records and entries, or undefined while they may not hold every change since the last push. */
  lists(): UnpushedLists | undefined {
    if (!this.coversAll) return undefined;
    const listed = Object.fromEntries(NOTED_LISTS.map((list) => [list, [...this.records.get(list)!.values()]]));
    return { ...listed, activities: [...this.activities.values()] } as UnpushedLists;
  }

  /** A push was acknowledged up to these marks: what it covered is forgotten, and the notes now hold every change. */
  acknowledged(pushedThrough: number, journal: JournalMark): void {
    this.coversAll = true;
    for (const noted of this.records.values()) {
      for (const [id, record] of noted) if (stampOf(record).updatedAt <= pushedThrough) noted.delete(id);
    }
    for (const [id, entry] of this.activities) if (isJournalEntryPushed(entry, journal)) this.activities.delete(id);
  }
}
