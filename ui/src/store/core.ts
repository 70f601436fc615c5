// The store core: the state members, their subscribers, and the one way the data document changes.
//
// Error convention of the store layer: operations that only change state never throw; operations that
// reach the disk or the service return a promise that resolves when the work is done and rejects with
// the failure of that work (a data operation rejects with its write's error); views read a rejection only
// by its code (`failureCodeOf` in failures.ts). Outcomes a view must tell apart (a sign-in canceled or
// failed) resolve as a discriminated union instead, never as a text to match.

import { changesBetween, type DocumentChanges } from "../model/changes";
import type { ZembraDocument } from "../model/document";
import type { AppStateMembers } from "./types";

/**
 * Where a new document came from: a change made here, a sync's merge, a read from disk, or a list of a
 * document read without it joining (nothing changes on disk or on the service).
 */
export type CommitOrigin = "local" | "sync" | "load" | "later";

export interface CommitEvent {
  before: ZembraDocument;
  after: ZembraDocument;
  changes: DocumentChanges;
  origin: CommitOrigin;
}

/** Runs after a commit is current and drawn; a returned promise is part of the commit's own promise. */
export type CommitListener = (event: CommitEvent) => void | Promise<void>;

/** Members set through `set`; the document changes only through `commit`. */
export type MemberPatch = Partial<Omit<AppStateMembers, "data">>;

export class StoreCore {
  private members: AppStateMembers;
  private readonly listeners = new Set<() => void>();
  private readonly commitListeners: CommitListener[] = [];
  private readonly memberWatchers: Array<(previous: AppStateMembers) => void> = [];

  /** `stampLocal` marks what a local change changed, before it becomes current (sync merges keep their stamps). */
  constructor(
    initial: AppStateMembers,
    private readonly stampLocal: (before: ZembraDocument, after: ZembraDocument) => ZembraDocument = (_before, after) => after,
  ) {
    this.members = initial;
  }

  get state(): AppStateMembers {
    return this.members;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Calls the watcher after every change of the members, with the members before it. */
  watch(watcher: (previous: AppStateMembers) => void): void {
    this.memberWatchers.push(watcher);
  }

  onCommit(listener: CommitListener): void {
    this.commitListeners.push(listener);
  }

  set(patch: MemberPatch): void {
    this.replace({ ...this.members, ...patch });
  }

  /**
   * Makes a new document current (with any other members in the same step), then hands the change to
   * the commit listeners. Resolves once every listener's work is done; rejects with the first failure.
   */
  commit(changed: ZembraDocument, origin: CommitOrigin, patch: MemberPatch = {}): Promise<void> {
    const before = this.members.data;
    const after = origin === "local" ? this.stampLocal(before, changed) : changed;
    this.replace({ ...this.members, ...patch, data: after });
    // Worked out on first read: a load's listeners never need it, and for a whole history it costs.
    let changes: DocumentChanges | undefined;
    const event: CommitEvent = {
      before,
      after,
      get changes() {
        return (changes ??= changesBetween(before, after));
      },
      origin,
    };
    const pending: Promise<void>[] = [];
    for (const listener of this.commitListeners) {
      try {
        const work = listener(event);
        if (work) pending.push(work);
      } catch (error) {
        pending.push(Promise.reject(error));
      }
    }
    return Promise.all(pending).then(() => undefined);
  }

  private replace(next: AppStateMembers): void {
    const previous = this.members;
    this.members = next;
    for (const watcher of this.memberWatchers) watcher(previous);
    for (const listener of [...this.listeners]) listener();
  }
}
