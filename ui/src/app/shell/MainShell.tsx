import { useEffect, useRef, useState, type PointerEvent, type ReactNode } from "react";
import { useApp } from "../../binding/AppContext";
import { AnimatedBackground } from "../../ui/AnimatedBackground";
import { Shortcuts } from "./Shortcuts";
import { Icon } from "../../ui/Icon";
import { isAnyModalOpen } from "../../ui/Modal";
import { OverlayScrollbar } from "../../ui/OverlayScrollbar";
import { Footer } from "./Footer";
import { dragRegion, noDragRegion } from "./inputRules";
import { useT } from "../../ui/LanguageContext";
import { DETAIL_IDS, type DetailId } from "../../store/types";
import { PAGES, pageIndex, type PageId } from "./pages";
import { TitleBar } from "./TitleBar";
import { SettingsSlot } from "./SettingsSlot";
import { AnalyticsSlot } from "./AnalyticsSlot";
import { CategoriesDetail } from "../../features/categories/CategoriesDetail";
import { GoalsDetail } from "../../features/goals/GoalsDetail";
import { HomePage } from "../../features/home/HomePage";
import { OperationsScreen } from "../../features/operations/OperationsScreen";
import { PlanningDetail } from "../../features/planning/PlanningDetail";

/** The screen each slot holds. */
const DETAIL_SCREENS: Record<DetailId, (props: { onBack: () => void }) => ReactNode> = {
  operations: OperationsScreen,
  categories: CategoriesDetail,
  goals: GoalsDetail,
  planning: PlanningDetail,
};

const PAGE_INSET_PX = 64;

/** Acts on a primary-button press and, for keyboards and repeats, on click. */
function pressHandlers(action: () => void) {
  return {
    onPointerDown: (event: PointerEvent) => {
      if (event.button === 0) action();
    },
    onClick: action,
  };
}

/** The signed-in frame: title bar, sliding pages with their bars, detail screens and footer. */
export function MainShell() {
  const detailOpen = useApp((state) => state.detail !== null);
  const activePage = useApp((state) => state.page);
  return (
    <div className="main-shell" {...dragRegion} data-testid="main-shell">
      <AnimatedBackground />
      <TitleBar />
      <div className="page-area">
        <div className={`page-layer${detailOpen ? " behind-detail" : ""}`} inert={detailOpen}>
          <PageStrip activePage={activePage} />
          <NavBar activePage={activePage} />
          <BottomBar />
        </div>
        <DetailSlots />
      </div>
      <Footer />
      <Shortcuts />
    </div>
  );
}

function NavBar({ activePage }: { activePage: PageId }) {
  const openPage = useApp((state) => state.openPage);
  const t = useT();
  return (
    <nav className="nav-bar" {...noDragRegion}>
      {PAGES.map((page) => {
        const active = page.id === activePage;
        return (
          <button
            key={page.id}
            type="button"
            className={`nav-btn${active ? " active" : ""}`}
            aria-label={t(page.label)}
            aria-current={active ? "page" : undefined}
            data-testid={`nav-${page.id}`}
            {...noDragRegion}
            {...pressHandlers(() => openPage(page.id))}
          >
            <Icon name={page.icon} size={20} />
          </button>
        );
      })}
    </nav>
  );
}

function PageStrip({ activePage }: { activePage: PageId }) {
  const index = pageIndex(activePage);
  return (
    <div className="page-strip" style={{ transform: `translateX(${(-100 * index) / PAGES.length}%)` }}>
      {PAGES.map((page) => (
        <Page key={page.id} id={page.id} active={page.id === activePage} />
      ))}
    </div>
  );
}

function Page({ id, active }: { id: PageId; active: boolean }) {
  const scrollRef = useRef<HTMLDivElement>(null);
  return (
    <section className="page-frame" inert={!active} aria-hidden={!active} data-testid={`page-${id}`}>
      <div ref={scrollRef} className="main-content page-scroll">
        <div className="page-content">
          {id === "home" && <HomePage />}
          {id === "analytics" && <AnalyticsSlot active={active} />}
          {id === "settings" && <SettingsSlot active={active} />}
        </div>
      </div>
      <OverlayScrollbar targetRef={scrollRef} topInset={PAGE_INSET_PX} bottomInset={PAGE_INSET_PX} />
    </section>
  );
}

function BottomBar() {
  const t = useT();
  const openDialog = useApp((state) => state.openDialog);
  return (
    <div className="bottom-bar" {...noDragRegion}>
      <button
        type="button"
        className="bottom-bar-btn"
        data-testid="add-transaction"
        {...noDragRegion}
        onClick={() => openDialog({ kind: "addTransaction" })}
      >
        <Icon name="add" size={20} />
        <span>{t("shell.addTransaction")}</span>
      </button>
    </div>
  );
}

/** The slide-in screens; each one's back action is its close operation (also on Escape). */
function DetailSlots() {
  const detail = useApp((state) => state.detail);
  const closeDetail = useApp((state) => state.closeDetail);
  const back = detail ? closeDetail : undefined;
  // The hidden screens join once the first screen is drawn, in time for their slide-in, one a task: with a long
  // history each is a sizeable drawing, and together they would hold the page for a noticeable moment.
  const [mounted, setMounted] = useState(0);
  useEffect(() => {
    if (mounted >= DETAIL_IDS.length) return;
    const next = setTimeout(() => setMounted(mounted + 1));
    return () => clearTimeout(next);
  }, [mounted]);

  // Focus moves into a screen as it opens (its first control, the back button) and returns to what opened it as it closes.
  const opener = useRef<HTMLElement | null>(null);
  useEffect(() => {
    if (detail) {
      if (!opener.current && document.activeElement instanceof HTMLElement) opener.current = document.activeElement;
      document.querySelector<HTMLElement>(`[data-testid="detail-${detail}"] button`)?.focus({ preventScroll: true });
    } else if (opener.current) {
      if (opener.current.isConnected) opener.current.focus({ preventScroll: true });
      opener.current = null;
    }
  }, [detail]);

  useEffect(() => {
    if (!back) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !isAnyModalOpen()) back();
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, [back]);

  return (
    <>
      {DETAIL_IDS.map((id, index) => {
        const Screen = DETAIL_SCREENS[id];
        return (
          <div key={id} className={`detail-slot${detail === id ? " open" : ""}`} inert={detail !== id} data-testid={`detail-${id}`}>
            {(index < mounted || detail === id) && <Screen onBack={closeDetail} />}
          </div>
        );
      })}
    </>
  );
}
