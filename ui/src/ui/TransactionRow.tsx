import type { MouseEvent } from "react";
import type { Transaction } from "../model/document";
import { shortDate, type RowLook, type RowTitle } from "../model/rules/rowLooks";
import { formatMoney } from "./format";
import type { TextKey } from "./i18n";
import { Icon } from "./Icon";
import { useT } from "./LanguageContext";
import "./blocks.css";

/** A description may run to thousands of characters; the tooltip shows its start. */
const TOOLTIP_LENGTH = 200;

export function rowTitleText(title: RowTitle, t: (key: TextKey) => string): string {
  return "text" in title ? title.text : t(title.key);
}

export interface TransactionRowProps {
  record: Transaction;
  look: RowLook;
  currency: string;
  /** Absent for records the editor cannot change: the row is then not interactive. */
  onOpen?: () => void;
  onMenu: (event: MouseEvent, record: Transaction) => void;
  className?: string;
}

/** One transaction as a list row: icon, title, type label, DD.MM date and signed amount. */
export function TransactionRow({ record, look, currency, onOpen, onMenu, className = "" }: TransactionRowProps) {
  const t = useT();
  const title = rowTitleText(look.title, t);
  const amount = `${look.sign ? `${look.sign} ` : ""}${formatMoney(record.amount, currency)}`;
  const content = (
    <>
      <Icon name={look.icon} size={18} color={look.iconColor} />
      <span className="tx-row-title" dir="auto" title={title.length > TOOLTIP_LENGTH ? `${title.slice(0, TOOLTIP_LENGTH)}…` : title}>
        {title}
      </span>
      <span className="tx-row-label" style={{ color: look.labelColor }}>
        {look.label ? t(look.label) : ""}
      </span>
      <span className="tx-row-date">{shortDate(record.date)}</span>
      <span className="tx-row-amount" style={{ color: look.amountColor }}>
        {amount}
      </span>
    </>
  );
  const onContextMenu = (event: MouseEvent) => {
    event.preventDefault();
    onMenu(event, record);
  };
  return onOpen ? (
    <button type="button" className={`block-row tx-row ${className}`} onClick={onOpen} onContextMenu={onContextMenu} data-testid="tx-row">
      {content}
    </button>
  ) : (
    <div className={`block-row tx-row non-interactive ${className}`} onContextMenu={onContextMenu} data-testid="tx-row">
      {content}
    </div>
  );
}
