import { useRef } from "react";
import { useApp } from "../../binding/AppContext";
import { formatMoney } from "../../ui/format";
import { Icon } from "../../ui/Icon";
import { Modal } from "../../ui/Modal";
import { ModalHeader } from "../../ui/ModalHeader";
import { OverlayScrollbar } from "../../ui/OverlayScrollbar";
import type { Category, PlannedExpense } from "../../model/document";
import { toAmount } from "../../model/rules/numbers";
import { useT } from "../../ui/LanguageContext";

export interface PlannedReminderProps {
  open: boolean;
  items: readonly PlannedExpense[];
  onClose: () => void;
}

/** The payments due today, with their total; shown once a day by the shell. */
export function PlannedReminder({ open, items, onClose }: PlannedReminderProps) {
  const t = useT();
  return (
    <Modal
      open={open}
      onClose={onClose}
      onEnterKey={(close) => close()}
      label={t("planning.reminderTitle")}
      cardClassName="planned-reminder"
      testId="planned-reminder"
    >
      {(close) => <ReminderCard items={items} close={close} />}
    </Modal>
  );
}

function ReminderCard({ items, close }: { items: readonly PlannedExpense[]; close: () => void }) {
  const categoryList = useApp((state) => state.data.categories);
  const currency = useApp((state) => state.currency);
  const openDetail = useApp((state) => state.openDetail);
  const t = useT();
  const listRef = useRef<HTMLDivElement>(null);
  const total = items.reduce((sum, payment) => sum + toAmount(payment.amount), 0);
  const categories = new Map<string, Category>(categoryList.map((category) => [category.id, category]));

  return (
    <>
      <ModalHeader icon="event_upcoming" title={t("planning.reminderTitle")} onClose={close}>
        <span className="planned-reminder-total" data-testid="planned-reminder-total">
          -{formatMoney(total, currency)}
        </span>
      </ModalHeader>
      <div className="planned-reminder-frame">
        <div ref={listRef} className="planned-reminder-list">
          {items.map((payment) => {
            const category = payment.categoryId ? categories.get(payment.categoryId) : undefined;
            return (
              <div key={payment.id} className="block-row non-interactive planned-reminder-row">
                <span className="planned-reminder-title">
                  <Icon name={category?.icon || "shopping_bag"} size={18} color={category?.color || "var(--accent-coral)"} />
                  <span className="planned-reminder-name">{payment.title}</span>
                </span>
                <span className="planned-reminder-amount">-{formatMoney(toAmount(payment.amount), currency)}</span>
              </div>
            );
          })}
        </div>
        <OverlayScrollbar targetRef={listRef} />
      </div>
      <div className="modal-actions">
        <button type="button" className="block-btn" onClick={close}>
          <Icon name="check" size={18} color="var(--accent-primary)" />
          {t("common.gotIt")}
        </button>
        <button
          type="button"
          className="block-btn"
          data-testid="planned-reminder-to-planning"
          onClick={() => {
            openDetail("planning");
            close();
          }}
        >
          <Icon name="calendar_month" size={18} color="var(--accent-cyan)" />
          {t("planning.goToPlanning")}
        </button>
      </div>
    </>
  );
}
