import { useVirtualizer } from "@tanstack/react-virtual";
import { useMemo, useRef, useState } from "react";
import { useApp, useAppStore } from "../../binding/AppContext";
import type { Transaction, ZembraDocument } from "../../model/document";
import { monthList } from "../../model/queries/monthList";
import {
  OPERATIONS_FILTERS,
  searchIndexOf,
  searchOperations,
  type OperationsFilter,
  type OperationsQuery,
} from "../../model/queries/operationsSearch";
import { makeCategoryLookup, makeGoalLookup } from "../../model/queries/recordLookup";
import { COLORS, operationsRowLook } from "../../model/rules/rowLooks";
import { isEditable } from "../../model/rules/transactionKinds";
import { Icon } from "../../ui/Icon";
import { InfoDialog } from "../../ui/InfoDialog";
import { useDropDownMenu } from "../../ui/useDropDownMenu";
import { infoTopic } from "../../ui/infoTopics";
import type { TextKey } from "../../ui/i18n";
import { useT } from "../../ui/LanguageContext";
import { OverlayScrollbar } from "../../ui/OverlayScrollbar";
import { SearchBox } from "../../ui/SearchBox";
import { StatementFileButton } from "../../ui/StatementFileButton";
import { TransactionRow, type MenuPoint } from "../../ui/TransactionRow";
import "./operations.css";

const ROW_STEP_PX = 34;

const FILTER_LOOK: Record<OperationsFilter, { label: TextKey; icon: string; color?: string }> = {
  all: { label: "operations.filterAll", icon: "tune" },
  income: { label: "operations.filterIncome", icon: "trending_up", color: COLORS.green },
  expense: { label: "operations.filterExpense", icon: "receipt", color: COLORS.coral },
  saving: { label: "operations.filterSaving", icon: "savings", color: COLORS.cyan },
};

/** Every operation of the selected month, with search and filters; kept mounted so they survive hiding. */
export function OperationsScreen() {
  const t = useT();
  const closeDetail = useApp((state) => state.closeDetail);
  const openDialog = useApp((state) => state.openDialog);
  const [text, setText] = useState("");
  const [filter, setFilter] = useState<OperationsFilter>("all");
  const [infoOpen, setInfoOpen] = useState(false);
  const store = useAppStore();
  const backupDialogs = useApp((state) => state.backupDialogs);
  const openStatementFromDialog = useApp((state) => state.openStatementFromDialog);
  const showFailure = useApp((state) => state.showFailure);

  /** The list as shown, search and filter applied, as a CSV file. */
  const exportShown = async () => {
    const state = store.getState();
    // The formatter loads on the first export, not with the first screen.
    const { operationsCsv, operationsCsvName } = await import("../../model/queries/operationsCsv");
    const records = shownOperations(state.data, state.selectedMonthStr, { text, filter });
    const csv = operationsCsv(records, state.data.categories, state.data.goals, {
      headings: {
        date: t("operations.csvDate"),
        type: t("operations.csvType"),
        amount: t("operations.csvAmount"),
        category: t("operations.csvCategory"),
        note: t("operations.csvNote"),
      },
      types: {
        income: t("tx.typeIncome"),
        expense: t("tx.typeExpense"),
        saving: t("tx.typeDeposit"),
        saving_withdrawal: t("tx.typeWithdrawal"),
      },
    });
    try {
      if ((await state.exportTextFile(t("operations.exportTitle"), operationsCsvName(state.selectedMonthStr), csv)) === "saved") {
        state.showNotification(t("operations.exported"), "success");
      }
    } catch (error) {
      state.showFailure(error, "operations.exportFailed");
    }
  };

  return (
    <div className="operations-screen" data-testid="operations-screen">
      <div className="operations-card operations-header">
        <button
          type="button"
          className="icon-btn"
          aria-label={t("operations.back")}
          title={t("operations.back")}
          onClick={closeDetail}
          data-testid="operations-back"
        >
          <Icon name="arrow_back" />
        </button>
        <h2 className="block-title">{t("operations.title")}</h2>
        <button
          type="button"
          className="icon-btn"
          aria-label={t("activity.infoTitle")}
          title={t("activity.infoTitle")}
          onClick={() => setInfoOpen(true)}
        >
          <Icon name="info" />
        </button>
      </div>
      <div className="operations-search-row">
        <SearchBox
          value={text}
          onChange={setText}
          placeholder={t("operations.search")}
          clearLabel={t("operations.clearSearch")}
          testId="operations-search"
        />
        <FilterMenu filter={filter} onChoose={setFilter} />
      </div>
      <OperationsList text={text} filter={filter} />
      <div className="operations-card operations-footer">
        <StatementFileButton
          label={t("operations.importStatement")}
          hostDialogs={backupDialogs()}
          pickWithHost={() => openStatementFromDialog(t("import.title"))}
          onChosen={(file) => openDialog({ kind: "statementImport", file })}
          onFailure={(error) => showFailure(error, "operations.openFailed")}
          className="block-btn operations-tool"
          testId="operations-import"
        />
        <button
          type="button"
          className="block-btn operations-add"
          onClick={() => openDialog({ kind: "addTransaction" })}
          data-testid="operations-add"
        >
          <Icon name="add" size={20} />
          {t("shell.addTransaction")}
        </button>
        <button type="button" className="block-btn operations-tool" onClick={() => void exportShown()} data-testid="operations-export">
          <Icon name="download" size={20} />
          <span>{t("operations.exportCsv")}</span>
        </button>
      </div>
      <InfoDialog open={infoOpen} onClose={() => setInfoOpen(false)} {...infoTopic("activity", t)} testId="activity-info" />
    </div>
  );
}

function FilterMenu({ filter, onChoose }: { filter: OperationsFilter; onChoose: (filter: OperationsFilter) => void }) {
  const t = useT();
  const boxRef = useRef<HTMLDivElement>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const menu = useDropDownMenu(boxRef, buttonRef);

  return (
    <div ref={boxRef} className="operations-filter">
      <button
        ref={buttonRef}
        type="button"
        className={`icon-btn operations-filter-btn${filter !== "all" ? " highlighted" : ""}`}
        aria-label={t("operations.filter")}
        title={t("operations.filter")}
        aria-haspopup="menu"
        aria-expanded={menu.open}
        onClick={menu.toggle}
        data-testid="operations-filter"
      >
        <Icon name="tune" />
      </button>
      {menu.open && (
        <div className="operations-filter-menu" role="menu" aria-label={t("operations.filter")} onKeyDown={menu.onMenuKeyDown}>
          {OPERATIONS_FILTERS.map((id) => {
            const look = FILTER_LOOK[id];
            const chosen = id === filter;
            return (
              <button
                key={id}
                type="button"
                role="menuitemradio"
                aria-checked={chosen}
                className={`context-menu-item${chosen ? " chosen" : ""}`}
                onClick={() => {
                  onChoose(id);
                  menu.close();
                }}
                data-testid={`operations-filter-${id}`}
              >
                <Icon name={look.icon} size={18} color={look.color} />
                <span className="operations-filter-label">{t(look.label)}</span>
                {chosen && <Icon name="check" size={18} color={COLORS.primary} />}
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}

/** The month's records that the search and the filter let through, in the list's order. */
function shownOperations(
  data: Pick<ZembraDocument, "transactions" | "categories" | "goals">,
  monthKey: string,
  query: OperationsQuery,
): Transaction[] {
  return searchOperations(searchIndexOf(monthList(data.transactions, monthKey)), data.categories, data.goals, query);
}

function OperationsList({ text, filter }: { text: string; filter: OperationsFilter }) {
  const t = useT();
  const transactions = useApp((state) => state.data.transactions);
  const categories = useApp((state) => state.data.categories);
  const goals = useApp((state) => state.data.goals);
  const monthKey = useApp((state) => state.selectedMonthStr);
  const currency = useApp((state) => state.currency);
  const openDialog = useApp((state) => state.openDialog);

  const records = useMemo(
    () => shownOperations({ transactions, categories, goals }, monthKey, { text, filter }),
    [transactions, monthKey, categories, goals, text, filter],
  );
  const lookups = useMemo(() => ({ categories: makeCategoryLookup(categories), goal: makeGoalLookup(goals) }), [categories, goals]);

  const scrollRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: records.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_STEP_PX,
    overscan: 8,
    getItemKey: (index) => records[index].id,
  });

  const openMenu = (point: MenuPoint, record: Transaction) => openDialog({ kind: "transactionMenu", id: record.id, ...point });
  const askDelete = (record: Transaction) => openDialog({ kind: "deleteTransaction", id: record.id });

  return (
    <div className="operations-card operations-list-card">
      <div ref={scrollRef} className="operations-scroll" data-testid="operations-list">
        {records.length === 0 ? (
          <div className="operations-empty" role="note" aria-label={t("operations.empty")}>
            <Icon name="attach_money" size={36} />
          </div>
        ) : (
          <div className="operations-rows" role="list" style={{ height: virtualizer.getTotalSize() }}>
            {virtualizer.getVirtualItems().map((item) => {
              const record = records[item.index];
              return (
                <div key={item.key} role="listitem" className="operations-row-slot" style={{ transform: `translateY(${item.start}px)` }}>
                  <TransactionRow
                    record={record}
                    look={operationsRowLook(record, lookups)}
                    currency={currency}
                    onOpen={isEditable(record) ? () => openDialog({ kind: "editTransaction", id: record.id }) : undefined}
                    onMenu={openMenu}
                    onDelete={askDelete}
                    className="operations-tx-row"
                  />
                </div>
              );
            })}
          </div>
        )}
      </div>
      <OverlayScrollbar targetRef={scrollRef} />
    </div>
  );
}
