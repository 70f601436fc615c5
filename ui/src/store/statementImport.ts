// Statement import in the store: the chosen preview rows become one change (one journal entry, one batch to
// the host, one sync), the last import can be taken back as a whole until the next one, and the category
// rules and saved column mappings are edited like any other synced records.

import * as operations from "../model/operations";
import type { ImportedBatch } from "../model/operations";
import { ruleProblem } from "../model/statement/categoryRules";
import type { StatementRule } from "../model/statement/statement";
import type { StoreCore } from "./core";
import type { ApplyChange } from "./documentOperations";
import { StoreFailure } from "./failures";
import type { StatementImportOperations } from "./types";

export function createStatementImport(core: StoreCore, apply: ApplyChange): StatementImportOperations {
  // The batch behind `lastStatementImport`: the ids are kept here, not in the state every view reads.
  let lastBatch: ImportedBatch | null = null;
  core.onCommit(({ origin }) => {
    // Another document (a start, a switch of account): its imports are not this session's to take back.
    if (origin === "load" && (lastBatch || core.state.lastStatementImport)) {
      lastBatch = null;
      core.set({ lastStatementImport: null });
    }
  });

  const checkedRule = <T extends Pick<StatementRule, "match" | "text" | "minAmount" | "maxAmount" | "categoryId">>(rule: T): T => {
    const problem = ruleProblem(rule);
    if (problem) throw new StoreFailure("rule_invalid", `The rule cannot be used: ${problem}`);
    return rule;
  };

  return {
    async importStatement(rows, source) {
      const made: { batch?: ImportedBatch } = {};
      await apply((document, moment) => {
        const result = operations.importStatement(document, rows, source, moment);
        made.batch = result?.batch;
        return result?.document ?? null;
      });
      const { batch } = made;
      if (!batch) return 0;
      lastBatch = batch;
      core.set({ lastStatementImport: { id: batch.id, count: batch.transactionIds.length } });
      return batch.transactionIds.length;
    },

    async undoStatementImport() {
      const batch = lastBatch;
      if (!batch) throw new StoreFailure("nothing_to_undo", "No import to take back");
      let removed = 0;
      await apply(
        (document, moment) => {
          const next = operations.undoStatementImport(document, batch, moment);
          removed = next ? document.transactions.length - next.transactions.length : 0;
          return next;
        },
        { lastStatementImport: null },
      );
      lastBatch = null;
      // Nothing was left to remove (all deleted since): the import is gone all the same.
      if (core.state.lastStatementImport) core.set({ lastStatementImport: null });
      return removed;
    },

    addStatementRule: (fields) => apply((document, moment) => operations.addStatementRule(document, checkedRule(fields), moment)),
    updateStatementRule: (rule) => apply((document) => operations.updateStatementRule(document, checkedRule(rule))),
    deleteStatementRule: (id) => apply((document) => operations.deleteStatementRule(document, id)),
    reorderStatementRules: (orderedIds) => apply((document) => operations.reorderStatementRules(document, orderedIds)),
    saveColumnMapping: (mapping) => {
      const problem = operations.columnMappingProblem(mapping);
      if (problem) return Promise.reject(new StoreFailure("mapping_invalid", `The column mapping cannot be saved: ${problem}`));
      return apply((document, moment) => operations.saveColumnMapping(document, mapping, moment));
    },
  };
}
