// The data operations views call: each computes the next document with a pure operation, commits it,
// and only then shows its toast. A deletion needs no notice of its own: the commit writes its pending
// deletion into the document, and the background sync that follows every local write sends it.

import { importBackup } from "../model/backup";
import type { ZembraDocument } from "../model/document";
import * as operations from "../model/operations";
import type { Moment } from "../model/operations";
import { dateKey, timeOfDay } from "../model/rules/dates";
import type { MemberPatch, StoreCore } from "./core";
import type { StoreDependencies } from "./environment";
import type { LaterLists } from "./laterList";
import { StoreFailure } from "./failures";
import type { Toasts } from "./toasts";
import type { DocumentOperations, TextKey } from "./types";

type Compute = (document: ZembraDocument, moment: Moment) => ZembraDocument | null;

/** Commits a document computed from the current one; members in `patch` change in the same commit. */
export type ApplyChange = (compute: Compute, patch?: MemberPatch) => Promise<void>;

/** The one way a data operation changes the document: computed at this moment, with every transaction at hand. */
export function documentChanges(core: StoreCore, { cloud, env }: Pick<StoreDependencies, "cloud" | "env">, later: LaterLists): ApplyChange {
  const moment = (): Moment => {
    const now = env.now();
    const epochMs = now.getTime();
    return {
      timestamp: now.toISOString(),
      epochMs,
      dateKey: dateKey(now),
      time: timeOfDay(now),
      makeId: (prefix) => env.makeId(prefix, epochMs),
      deviceId: cloud.deviceClock().deviceId,
    };
  };
  /** Commits the computed document; resolves once it is written. Computed with every transaction: it waits for older ones. */
  return async (compute, patch) => {
    // Only when they are awaited: a change on a whole document is on screen in the call itself.
    if (later.transactions.awaitedInfo(core.state.data)) {
      await later.transactions.joined(core.state.data);
      if (later.transactions.awaitedInfo(core.state.data))
        throw new StoreFailure("history_unread", "The older transactions could not be read: nothing was changed");
    }
    const next = compute(core.state.data, moment());
    if (next) await core.commit(next, "local", patch);
  };
}

export function documentOperations(core: StoreCore, deps: StoreDependencies, toasts: Toasts, later: LaterLists): DocumentOperations {
  const { env } = deps;
  const apply = documentChanges(core, deps, later);
  const toast = (key: TextKey) => toasts.show(env.translate(core.state.language, key));

  return {
    addTransaction: (fields) => apply((doc, at) => operations.addTransaction(doc, fields, at)),
    updateTransaction: (record) => apply((doc, at) => operations.updateTransaction(doc, record, at)),
    deleteTransaction: (id) => apply((doc, at) => operations.deleteTransaction(doc, id, at)),
    addCategory: (fields) => apply((doc, at) => operations.addCategory(doc, fields, at)),
    updateCategory: (record) => apply((doc, at) => operations.updateCategory(doc, record, at)),
    deleteCategory: (id) => apply((doc, at) => operations.deleteCategory(doc, id, at)),
    addGoal: (fields) => apply((doc, at) => operations.addGoal(doc, fields, at)),
    updateGoal: (record) => apply((doc, at) => operations.updateGoal(doc, record, at)),
    deleteGoal: (id) => apply((doc, at) => operations.deleteGoal(doc, id, at)),
    completeGoal: (id) => apply((doc, at) => operations.completeGoal(doc, id, at)),
    restoreGoal: (id) => apply((doc, at) => operations.restoreGoal(doc, id, at)),
    depositToGoal: (goalId, amount, description) => apply((doc, at) => operations.depositToGoal(doc, { goalId, amount, description }, at)),
    withdrawFromGoal: (goalId, amount, description) =>
      apply((doc, at) => operations.withdrawFromGoal(doc, { goalId, amount, description }, at)),
    addPlannedExpense: (fields) => apply((doc, at) => operations.addPlannedExpense(doc, fields, at)),
    updatePlannedExpense: async (id, changes) => {
      await apply((doc, at) => operations.updatePlannedExpense(doc, { id, changes }, at));
      toast("notify.plannedUpdated");
    },
    deletePlannedExpense: async (id) => {
      await apply((doc, at) => operations.deletePlannedExpense(doc, id, at));
      toast("notify.plannedDeleted");
    },
    payPlannedExpense: (id, dueDate) => apply((doc, at) => operations.payPlannedExpense(doc, { id, dueDate }, at)),
    clearProfileData: async () => {
      if (!core.state.dataDir) return;
      // A reset empties the whole journal, so it waits for a journal still on the way.
      await later.journal.joined(core.state.data);
      // Every record it removes gets a pending deletion, which deletes it on the service too.
      await apply((doc, at) => operations.clearProfileData(doc, at));
    },
    importBackup: async (backup) => {
      // The backup's journal joins the whole one, so it waits for a journal still on the way.
      await later.journal.joined(core.state.data);
      await apply((doc) => importBackup(doc, backup));
    },
  };
}
