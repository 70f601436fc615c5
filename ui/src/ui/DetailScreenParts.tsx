import { useRef, type ReactNode } from "react";
import { OverlayScrollbar } from "./OverlayScrollbar";
import { useT } from "./LanguageContext";
import { Icon } from "./Icon";
import { SearchBox } from "./SearchBox";
import { useDropDownMenu } from "./useDropDownMenu";
import "./blocks.css";
import "./detailScreen.css";

export interface DetailHeaderProps {
  title: string;
  onBack: () => void;
  /** Adds the information button when given. */
  info?: { label: string; open: () => void };
}

/** The header card of a slide-in screen: back, title, information. */
export function DetailHeader({ title, onBack, info }: DetailHeaderProps) {
  const t = useT();
  return (
    <div className="detail-card block-header detail-header">
      <button type="button" className="icon-btn" aria-label={t("common.back")} onClick={onBack} data-testid="detail-back">
        <Icon name="arrow_back" />
      </button>
      <h2 className="block-title detail-title">{title}</h2>
      {info && (
        <button type="button" className="icon-btn" aria-label={info.label} onClick={info.open} data-testid="detail-info">
          <Icon name="info" />
        </button>
      )}
    </div>
  );
}

export interface FilterOption<T extends string> {
  id: T;
  label: string;
  icon: string;
  color?: string;
}

export interface SearchRowProps<T extends string> {
  search: string;
  onSearch: (text: string) => void;
  filters: readonly FilterOption<T>[];
  filter: T;
  onFilter: (id: T) => void;
}

/**
 * Search field and filter drop-down. While the drop-down is open, Escape closes it and nothing else sees the
 * key (the screen would otherwise go back).
 */
export function SearchRow<T extends string>({ search, onSearch, filters, filter, onFilter }: SearchRowProps<T>) {
  const t = useT();
  const menuRef = useRef<HTMLDivElement>(null);
  const toggleRef = useRef<HTMLButtonElement>(null);
  const menu = useDropDownMenu(menuRef, toggleRef);

  return (
    <div className="detail-card detail-search-row">
      <div className="detail-search">
        <SearchBox
          value={search}
          onChange={onSearch}
          placeholder={t("detail.search")}
          clearLabel={t("detail.clearSearch")}
          testId="detail-search"
        />
      </div>
      <div ref={menuRef} className="detail-filter">
        <button
          ref={toggleRef}
          type="button"
          className={`icon-btn${filter !== filters[0]?.id ? " highlighted" : ""}`}
          aria-label={t("detail.filter")}
          aria-haspopup="menu"
          aria-expanded={menu.open}
          onClick={menu.toggle}
          data-testid="detail-filter"
        >
          <Icon name="tune" />
        </button>
        {menu.open && (
          <div className="detail-filter-menu" role="menu" aria-label={t("detail.filter")} onKeyDown={menu.onMenuKeyDown}>
            {filters.map((option) => (
              <button
                key={option.id}
                type="button"
                role="menuitemradio"
                aria-checked={option.id === filter}
                className={`block-row${option.id === filter ? " active" : ""}`}
                onClick={() => {
                  onFilter(option.id);
                  menu.close();
                }}
              >
                <span className="detail-filter-label">
                  <Icon name={option.icon} size={18} color={option.color} />
                  {option.label}
                </span>
                {option.id === filter && <Icon name="check" size={18} />}
              </button>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}

export function DetailFooter({ label, onClick, testId }: { label: string; onClick: () => void; testId?: string }) {
  return (
    <div className="detail-card detail-footer">
      <button type="button" className="block-btn detail-footer-btn" onClick={onClick} data-testid={testId}>
        <Icon name="add" size={20} />
        {label}
      </button>
    </div>
  );
}

/** A scrolling list card; with nothing in it (`empty`) it shows one large faded glyph instead. */
export function DetailListCard({ label, testId, empty, children }: { label: string; testId: string; empty: boolean; children: ReactNode }) {
  const listRef = useRef<HTMLDivElement>(null);
  return (
    <section className="detail-card detail-list-card" aria-label={label} data-testid={testId}>
      <div ref={listRef} className="detail-list">
        {empty ? <EmptyList /> : children}
      </div>
      <OverlayScrollbar targetRef={listRef} />
    </section>
  );
}

function EmptyList() {
  return (
    <div className="detail-empty">
      <Icon name="attach_money" size={36} />
    </div>
  );
}

/** The column every detail screen is laid out in. */
export function DetailScreen({ children, testId }: { children: ReactNode; testId?: string }) {
  return (
    <div className="detail-screen" data-testid={testId}>
      {children}
    </div>
  );
}
