import { useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useMemo, useRef, useState } from "react";
import { useApp } from "../../binding/AppContext";
import type { Transaction } from "../../model/document";
import { headerFingerprint } from "../../model/statement/csv";
import { previewStatement } from "../../model/statement/matching";
import type { StatementReading, StatementSettings } from "../../model/statement/readStatement";
import type { ColumnMapping, PreviewRow, SkippedLine, StatementFailure } from "../../model/statement/statement";
import type { DateOrder } from "../../model/statement/statementDates";
import { readStatementFile } from "../../model/statement/statementReader";
import { STATEMENT_ENCODINGS, type StatementEncoding } from "../../model/statement/statementText";
import { COLORS } from "../../model/rules/rowLooks";
import { formatMoney } from "../../ui/format";
import type { TextKey } from "../../ui/i18n";
import { Icon } from "../../ui/Icon";
import { useT } from "../../ui/LanguageContext";
import { Modal } from "../../ui/Modal";
import { ModalHeader } from "../../ui/ModalHeader";
import { OverlayScrollbar } from "../../ui/OverlayScrollbar";
import { ProgressTrack } from "../../ui/ProgressTrack";
import { StatementFileButton } from "../../ui/StatementFileButton";
import {
  columnRoles,
  COLUMN_ROLE_CHOICES,
  mappingFromRoles,
  readingSource,
  rowCounts,
  withRole,
  withRowCategory,
  withRowChecked,
  type ColumnRoleChoice,
} from "./importFlow";
import "./statementImport.css";

const ROW_STEP_PX = 40;
/** A possible match takes a second line for the record it resembles. */
const MATCH_ROW_STEP_PX = 64;

const FAILURE_TEXT: Record<StatementFailure, TextKey> = {
  empty: "import.failure.empty",
  binary: "import.failure.binary",
  html: "import.failure.html",
  spreadsheet: "import.failure.spreadsheet",
  unknownFormat: "import.failure.unknownFormat",
  noTransactions: "import.failure.noTransactions",
  unknownCamtVersion: "import.failure.unknownCamtVersion",
  tooLarge: "import.failure.tooLarge",
};

const STATE_TEXT: Record<PreviewRow["state"], TextKey> = {
  new: "import.stateNew",
  exact: "import.stateExact",
  possible: "import.statePossible",
};

const ORDER_TEXT: Record<DateOrder, TextKey> = { DMY: "import.orderDMY", MDY: "import.orderMDY", YMD: "import.orderYMD" };

const DELIMITERS: readonly [string, string][] = [
  [",", ","],
  [";", ";"],
  ["\t", "Tab"],
  ["|", "|"],
];

type Stage =
  | { kind: "reading"; percent: number }
  | { kind: "failed"; failure: StatementFailure | null }
  | { kind: "preview"; reading: Extract<StatementReading, { ok: true }> }
  | { kind: "importing" }
  | { kind: "summary"; count: number; undone: boolean };

export interface StatementImportFlowProps {
  open: boolean;
  file: File;
  onClose: () => void;
}

/** The full-window import of one statement file: its reading and settings, the preview, the import and its summary. */
export default function StatementImportFlow({ open, file, onClose }: StatementImportFlowProps) {
  const t = useT();
  const title = t("import.title");
  return (
    <Modal open={open} onClose={onClose} label={title} cardClassName="import-card" testId="statement-import">
      {(close) => (
        <>
          <ModalHeader icon="upload_file" title={`${title}: ${file.name}`} onClose={close} />
          {/* Another file chosen from the flow starts it afresh. */}
          <FlowBody key={`${file.name}:${file.size}:${file.lastModified}`} file={file} close={close} />
        </>
      )}
    </Modal>
  );
}

function ChooseAnother() {
  const t = useT();
  const app = useApp((state) => ({
    backupDialogs: state.backupDialogs,
    openStatementFromDialog: state.openStatementFromDialog,
    openDialog: state.openDialog,
    showFailure: state.showFailure,
  }));
  return (
    <StatementFileButton
      label={t("import.chooseAnother")}
      hostDialogs={app.backupDialogs()}
      pickWithHost={() => app.openStatementFromDialog(t("import.title"))}
      onChosen={(file) => app.openDialog({ kind: "statementImport", file })}
      onFailure={(error) => app.showFailure(error, "operations.openFailed")}
      testId="import-choose-another"
    />
  );
}

function FlowBody({ file, close }: { file: File; close: () => void }) {
  const t = useT();
  const app = useApp((state) => ({
    data: state.data,
    importStatement: state.importStatement,
    undoStatementImport: state.undoStatementImport,
    saveColumnMapping: state.saveColumnMapping,
    addStatementRule: state.addStatementRule,
    showNotification: state.showNotification,
    showFailure: state.showFailure,
  }));
  const [stage, setStage] = useState<Stage>({ kind: "reading", percent: 0 });
  const [settings, setSettings] = useState<StatementSettings>({});
  const [mappingName, setMappingName] = useState("");
  const [savedName, setSavedName] = useState<string | null>(null);
  const [rows, setRows] = useState<PreviewRow[]>([]);

  // Each change of the settings reads the file again; a later reading replaces an earlier one still running.
  useEffect(() => {
    let current = true;
    setStage({ kind: "reading", percent: 0 });
    readStatementFile(file, settings, (progress) => {
      if (current) setStage({ kind: "reading", percent: progress.totalBytes ? (100 * progress.bytesRead) / progress.totalBytes : 0 });
    })
      .then((reading) => {
        if (!current) return;
        if (!reading.ok) {
          setStage({ kind: "failed", failure: reading.failure });
          return;
        }
        // The first reading of a CSV file whose header has a saved layout reads again with that layout.
        if (reading.csv && !settings.mapping) {
          const fingerprint = headerFingerprint(reading.csv.header);
          const saved = (app.data.columnMappings ?? []).find((mapping) => mapping.headerFingerprint === fingerprint);
          if (saved) {
            setSavedName(saved.name);
            setMappingName(saved.name);
            setSettings({ mapping: saved });
            return;
          }
        }
        setStage({ kind: "preview", reading });
      })
      .catch((error: unknown) => {
        console.warn("Statement reading failed:", error);
        if (current) setStage({ kind: "failed", failure: null });
      });
    return () => {
      current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the saved layouts are read only when the file or the settings change
  }, [file, settings]);

  const reading = stage.kind === "preview" ? stage.reading : null;
  const source = reading ? readingSource(reading) : "";
  useEffect(() => {
    if (!reading) return;
    setRows(previewStatement(reading.lines, app.data, source, app.data.statementRules ?? []));
    // eslint-disable-next-line react-hooks/exhaustive-deps -- one preview per reading: later document changes must not undo the user's choices
  }, [reading]);

  const counts = rowCounts(rows);

  const runImport = async () => {
    if (!reading) return;
    setStage({ kind: "importing" });
    try {
      if (reading.csv?.mapping) {
        const mapping = reading.csv.mapping;
        const { id: _id, ...fields } = mapping;
        await app.saveColumnMapping({ ...fields, name: mappingName.trim() || reading.csv.header.join(mapping.delimiter) });
      }
      const count = await app.importStatement(rows, source);
      setStage({ kind: "summary", count, undone: false });
    } catch (error) {
      app.showFailure(error, "import.failedImport");
      setStage({ kind: "preview", reading });
    }
  };

  const undo = async () => {
    try {
      await app.undoStatementImport();
      setStage((current) => (current.kind === "summary" ? { ...current, undone: true } : current));
      app.showNotification(t("import.undone"), "success");
    } catch (error) {
      app.showFailure(error, "import.failedImport");
    }
  };

  switch (stage.kind) {
    case "reading":
      return (
        <div className="import-center" data-testid="import-reading">
          <span>{t("import.reading")}</span>
          <ProgressTrack percentage={stage.percent} color={COLORS.primary} label={t("import.reading")} />
        </div>
      );
    case "failed":
      return (
        <div className="import-center" role="alert" data-testid="import-failure">
          <Icon name="error" size={36} color={COLORS.coral} />
          <strong>{t("import.readFailed")}</strong>
          {stage.failure && <p>{t(FAILURE_TEXT[stage.failure])}</p>}
          <div className="modal-actions">
            <ChooseAnother />
            <button type="button" className="block-btn" onClick={close}>
              {t("import.close")}
            </button>
          </div>
        </div>
      );
    case "importing":
      return (
        <div className="import-center" data-testid="import-importing">
          <span>{t("import.importing")}</span>
          <ProgressTrack percentage={60} color={COLORS.primary} label={t("import.importing")} />
        </div>
      );
    case "summary":
      return (
        <div className="import-center" data-testid="import-summary">
          <Icon name={stage.undone ? "undo" : "check_circle"} size={36} color={stage.undone ? COLORS.muted : COLORS.green} />
          <strong data-testid="import-summary-text">
            {stage.undone
              ? t("import.undone")
              : stage.count > 0
                ? t("import.summary", { count: String(stage.count) })
                : t("import.nothingNew")}
          </strong>
          <div className="modal-actions">
            {!stage.undone && stage.count > 0 && (
              <button
                type="button"
                className="block-btn"
                style={{ color: COLORS.coral }}
                onClick={() => void undo()}
                data-testid="import-undo"
              >
                {t("import.undo")}
              </button>
            )}
            <button
              type="button"
              className="block-btn"
              style={{ color: COLORS.primary }}
              onClick={close}
              data-testid="import-done"
              autoFocus
            >
              {t("import.done")}
            </button>
          </div>
        </div>
      );
    case "preview":
      return (
        <div className="import-body">
          <SettingsPanel
            reading={stage.reading}
            settings={settings}
            onSettings={setSettings}
            mappingName={mappingName}
            onMappingName={setMappingName}
            savedName={savedName}
          />
          <PreviewList rows={rows} onRows={setRows} />
          {stage.reading.skipped.length > 0 && <SkippedList skipped={stage.reading.skipped} />}
          <div className="modal-actions import-actions">
            <span className="import-counts" data-testid="import-counts">
              {t("import.counts", { checked: String(counts.checked), total: String(rows.length) })}
            </span>
            <button type="button" className="block-btn" onClick={close}>
              {t("common.cancel")}
            </button>
            <button
              type="button"
              className="block-btn"
              style={{ color: COLORS.primary }}
              disabled={counts.checked === 0}
              onClick={() => void runImport()}
              data-testid="import-submit"
            >
              {t("import.importButton", { count: String(counts.checked) })}
            </button>
          </div>
        </div>
      );
  }
}

interface SettingsPanelProps {
  reading: Extract<StatementReading, { ok: true }>;
  settings: StatementSettings;
  onSettings: (settings: StatementSettings) => void;
  mappingName: string;
  onMappingName: (name: string) => void;
  savedName: string | null;
}

function SettingsPanel({ reading, settings, onSettings, mappingName, onMappingName, savedName }: SettingsPanelProps) {
  const t = useT();
  const csv = reading.csv;
  const mapping = csv?.mapping ?? null;
  const ambiguous = reading.dateOrders.length > 1;
  const chosenOrder = settings.dateOrder ?? settings.mapping?.dateOrder;
  // The roles as the user sets them, whole or not yet; each new reading starts them from its layout.
  const [roles, setRoles] = useState(() => columnRoles(mapping));
  useEffect(() => setRoles(columnRoles(mapping)), [mapping]);
  // A change to a CSV setting carries the current layout along, so the roles the user set survive it.
  const change = (next: Partial<StatementSettings>, nextMapping: ColumnMapping | null = mapping) =>
    onSettings({ ...settings, ...next, ...(nextMapping ? { mapping: { ...nextMapping, ...pickCsv(next) } } : {}) });

  return (
    <section className="import-settings" aria-label={t("import.format")} data-testid="import-settings">
      <div className="import-settings-row">
        <span className="import-format" data-testid="import-format">
          {t("import.format")}: {reading.format.toUpperCase()}
        </span>
        <label>
          {t("import.encoding")}
          <select
            value={reading.encoding}
            onChange={(event) => change({ encoding: event.target.value as StatementEncoding })}
            data-testid="import-encoding"
          >
            {STATEMENT_ENCODINGS.map((encoding) => (
              <option key={encoding} value={encoding}>
                {encoding}
              </option>
            ))}
          </select>
        </label>
        {csv && (
          <>
            <label>
              {t("import.delimiter")}
              <select value={csv.delimiter} onChange={(event) => change({ delimiter: event.target.value })} data-testid="import-delimiter">
                {DELIMITERS.map(([value, name]) => (
                  <option key={value} value={value}>
                    {name}
                  </option>
                ))}
              </select>
            </label>
            <label>
              {t("import.quote")}
              <select value={csv.quote} onChange={(event) => change({ quote: event.target.value })} data-testid="import-quote">
                <option value={'"'}>"</option>
                <option value="'">'</option>
              </select>
            </label>
            <label className="import-check">
              <input
                type="checkbox"
                checked={csv.hasHeader}
                onChange={(event) => change({ hasHeader: event.target.checked })}
                data-testid="import-header"
              />
              {t("import.hasHeader")}
            </label>
            {mapping && (
              <label className="import-check">
                <input
                  type="checkbox"
                  checked={mapping.flipSign}
                  onChange={(event) => change({}, { ...mapping, flipSign: event.target.checked })}
                  data-testid="import-flip"
                />
                {t("import.flipSign")}
              </label>
            )}
          </>
        )}
      </div>
      {savedName && (
        <p className="import-note" data-testid="import-saved-mapping">
          {t("import.savedMapping", { name: savedName })}
        </p>
      )}
      {ambiguous && (
        <div className="import-question" role="group" aria-label={t("import.dateQuestion")} data-testid="import-date-question">
          <span>{t("import.dateQuestion")}</span>
          {reading.dateOrders.map((order) => (
            <label key={order} className="import-check">
              <input
                type="radio"
                name="import-date-order"
                checked={chosenOrder === order}
                onChange={() => change({ dateOrder: order }, mapping && { ...mapping, dateOrder: order })}
                data-testid={`import-order-${order}`}
              />
              {t(ORDER_TEXT[order])}
            </label>
          ))}
        </div>
      )}
      {csv && (
        <>
          <div className="import-columns" role="group" aria-label={t("import.columns")}>
            {csv.header.map((heading, column) => (
              <label key={column} className="import-column">
                <span className="import-column-name" dir="auto" title={heading}>
                  {heading || `#${column + 1}`}
                </span>
                <select
                  value={roles[column] ?? "none"}
                  onChange={(event) => {
                    const next = withRole(roles, column, event.target.value as ColumnRoleChoice);
                    setRoles(next);
                    // The file is read again only once the roles make a whole layout.
                    const made = mappingFromRoles(mapping, csv, next, reading.encoding);
                    if (made) change({}, made);
                  }}
                  data-testid={`import-role-${column}`}
                >
                  {COLUMN_ROLE_CHOICES.map((role) => (
                    <option key={role} value={role}>
                      {t(`import.role.${role}` as TextKey)}
                    </option>
                  ))}
                </select>
              </label>
            ))}
          </div>
          {!mapping && (
            <p className="import-note" role="alert">
              {t("import.noColumns")}
            </p>
          )}
          <label className="import-name">
            {t("import.mappingName")}
            <input
              className="text-field"
              type="text"
              maxLength={100}
              value={mappingName}
              onChange={(event) => onMappingName(event.target.value)}
              data-testid="import-mapping-name"
            />
          </label>
        </>
      )}
    </section>
  );
}

/** The CSV dialect settings of a change, which a carried layout must take on too. */
function pickCsv(next: Partial<StatementSettings>): Partial<ColumnMapping> {
  const picked: Partial<ColumnMapping> = {};
  if (next.delimiter !== undefined) picked.delimiter = next.delimiter;
  if (next.quote !== undefined) picked.quote = next.quote;
  if (next.hasHeader !== undefined) picked.hasHeader = next.hasHeader;
  if (next.encoding !== undefined) picked.encoding = next.encoding;
  if (next.dateOrder !== undefined) picked.dateOrder = next.dateOrder;
  return picked;
}

function PreviewList({ rows, onRows }: { rows: PreviewRow[]; onRows: (rows: PreviewRow[]) => void }) {
  const t = useT();
  const app = useApp((state) => ({
    categories: state.data.categories,
    transactions: state.data.transactions,
    currency: state.currency,
    addStatementRule: state.addStatementRule,
    showNotification: state.showNotification,
    showFailure: state.showFailure,
  }));
  const [offer, setOffer] = useState<{ text: string; categoryId: string } | null>(null);
  const byId = useMemo(() => {
    const wanted = new Set(rows.map((row) => row.matchId).filter((id): id is string => !!id));
    const found = new Map<string, Transaction>();
    if (wanted.size > 0) for (const record of app.transactions) if (wanted.has(record.id)) found.set(record.id, record);
    return found;
  }, [rows, app.transactions]);

  const scrollRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: (index) => (rows[index].state === "possible" ? MATCH_ROW_STEP_PX : ROW_STEP_PX),
    overscan: 8,
  });

  const remember = async () => {
    if (!offer) return;
    try {
      await app.addStatementRule({ field: "description", match: "contains", text: offer.text, categoryId: offer.categoryId });
      app.showNotification(t("import.ruleSaved"), "success");
      setOffer(null);
    } catch (error) {
      app.showFailure(error, "import.failedImport");
    }
  };

  return (
    <div className="import-preview">
      {offer && (
        <div className="import-question" role="group" data-testid="import-rule-offer">
          <span dir="auto">{t("import.rememberQuestion", { text: offer.text })}</span>
          <button
            type="button"
            className="block-btn"
            style={{ color: COLORS.primary }}
            onClick={() => void remember()}
            data-testid="import-rule-remember"
          >
            {t("import.remember")}
          </button>
          <button type="button" className="icon-btn" aria-label={t("import.close")} onClick={() => setOffer(null)}>
            <Icon name="close" size={18} />
          </button>
        </div>
      )}
      <div ref={scrollRef} className="import-scroll" data-testid="import-rows">
        <div className="import-rows" role="list" style={{ height: virtualizer.getTotalSize() }}>
          {virtualizer.getVirtualItems().map((item) => {
            const row = rows[item.index];
            const match = row.matchId ? byId.get(row.matchId) : undefined;
            const lineNumber = String(row.line.line);
            return (
              <div
                key={item.key}
                role="listitem"
                className={`import-row state-${row.state}`}
                style={{ transform: `translateY(${item.start}px)` }}
                data-testid="import-row"
                data-state={row.state}
              >
                <input
                  type="checkbox"
                  checked={row.checked}
                  aria-label={t("import.includeLine", { line: lineNumber })}
                  onChange={(event) => onRows(withRowChecked(rows, item.index, event.target.checked))}
                  data-testid="import-row-check"
                />
                <span className="import-date">{row.line.date}</span>
                <span className="import-amount" style={{ color: row.line.amount < 0 ? COLORS.coral : COLORS.green }}>
                  {`${row.line.amount < 0 ? "-" : "+"} ${formatMoney(Math.abs(row.line.amount), app.currency)}`}
                </span>
                <span className="import-description" dir="auto" title={row.line.description}>
                  {row.line.description || row.line.payee || ""}
                </span>
                <select
                  value={row.categoryId ?? ""}
                  aria-label={t("import.categoryOf", { line: lineNumber })}
                  onChange={(event) => {
                    const categoryId = event.target.value;
                    onRows(withRowCategory(rows, item.index, categoryId || undefined));
                    const text = row.line.description.trim();
                    if (categoryId && text) setOffer({ text, categoryId });
                  }}
                  data-testid="import-row-category"
                >
                  <option value="">{t("import.noCategory")}</option>
                  {app.categories
                    .filter((category) => category.type === (row.line.amount > 0 ? "income" : "expense"))
                    .map((category) => (
                      <option key={category.id} value={category.id}>
                        {category.name}
                      </option>
                    ))}
                </select>
                <span className="import-state" data-testid="import-row-state">
                  {t(STATE_TEXT[row.state])}
                </span>
                {match && (
                  <span className="import-match" dir="auto" data-testid="import-row-match">
                    {t("import.resembles")}: {match.date} · {formatMoney(Number(match.amount), app.currency)} · {match.description}
                  </span>
                )}
              </div>
            );
          })}
        </div>
      </div>
      <OverlayScrollbar targetRef={scrollRef} />
    </div>
  );
}

const SKIPPED_SHOWN = 200;

function SkippedList({ skipped }: { skipped: readonly SkippedLine[] }) {
  const t = useT();
  return (
    <details className="import-skipped" data-testid="import-skipped">
      <summary>{t("import.skipped", { count: String(skipped.length) })}</summary>
      <ul>
        {skipped.slice(0, SKIPPED_SHOWN).map((line) => (
          <li key={line.line}>
            {t("import.lineNumber", { line: String(line.line) })}: {t(`import.skip.${line.reason}` as TextKey)}{" "}
            <code dir="auto">{line.text}</code>
          </li>
        ))}
      </ul>
    </details>
  );
}
