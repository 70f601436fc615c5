import type { KeyboardEvent, MouseEvent } from "react";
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

/** Where a row's menu appears, in window coordinates. */
export interface MenuPoint {
  x: number;
  y: number;
}

export interface TransactionRowProps {
  record: Transaction;
  look: RowLook;
  currency: string;
  /** Absent for records the editor cannot change: activating the row then opens its menu. */
  onOpen?: () => void;
  onMenu: (point: MenuPoint, record: Transaction) => void;
  /** The Delete key on the row: asks before deleting, as the menu's Delete does. */
  onDelete: (record: Transaction) => void;
  className?: string;
}

/** A menu asked for from the keyboard has no pointer position: it opens under the row's start. */
function pointUnder(row: HTMLElement): MenuPoint {
  const box = row.getBoundingClientRect();
  return { x: box.left + box.height, y: box.bottom };
}

/**
 * One transaction as a list row: icon, title, type label, DD.MM date and signed amount. Every row takes focus;
 * the menu key or Shift+F10 opens its menu and Delete asks to delete it.
 */
export function TransactionRow({ record, look, currency, onOpen, onMenu, onDelete, className = "" }: TransactionRowProps) {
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
  const onContextMenu = (event: MouseEvent<HTMLElement>) => {
    event.preventDefault();
    onMenu({ x: event.clientX, y: event.clientY }, record);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey)) {
      event.preventDefault();
      onMenu(pointUnder(event.currentTarget), record);
    } else if (event.key === "Delete") {
      event.preventDefault();
      onDelete(record);
    }
  };
  // A click from the keyboard (Enter, Space) has no pointer position.
  const openMenu = (event: MouseEvent<HTMLElement>) =>
    onMenu(event.detail === 0 ? pointUnder(event.currentTarget) : { x: event.clientX, y: event.clientY }, record);
  return (
    <button
      type="button"
      className={`block-row tx-row ${className}`}
      aria-haspopup={onOpen ? undefined : "menu"}
      onClick={onOpen ?? openMenu}
      onContextMenu={onContextMenu}
      onKeyDown={onKeyDown}
      data-testid="tx-row"
    >
      {content}
    </button>
  );
}
