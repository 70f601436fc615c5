import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { callStore, readStore, todayKey } from "./support/app";
import { seriousAxeFindings } from "./support/axe";
import { startHarness, type Harness } from "./support/harness";
import { reachMainShell } from "./support/session";

const THEMES = ["dark", "deep-dark", "light", "morning", "dark-pink", "dark-orange"] as const;
// Colours do not change with the language, only lengths and wrapping do: Russian runs in one dark and one light theme.
const RUNS = [
  ...THEMES.map((theme) => ({ theme, language: "en" })),
  { theme: "dark", language: "ru" },
  { theme: "light", language: "ru" },
] as const;
/** Texts that give way to the figures beside them; any other text is shown whole. */
const GIVING_WAY = [".tx-row-title", ".row-name-text", ".figure-title", ".icon-glyph"];

interface Screen {
  name: string;
  open: (page: Page) => Promise<void>;
  close: (page: Page) => Promise<void>;
}

async function openDetail(page: Page, id: string) {
  await page.getByTestId(`home-${id === "operations" ? "transactions" : id}-details`).click();
  await page.locator(`[data-testid="detail-${id}"].open`).waitFor();
}

async function closeDetail(page: Page, id: string) {
  await page.keyboard.press("Escape");
  await page.locator(`[data-testid="detail-${id}"].open`).waitFor({ state: "detached" });
}

async function closeDialog(page: Page, testId: string) {
  await page.keyboard.press("Escape");
  await page.getByTestId(testId).waitFor({ state: "detached" });
}

async function openPage(page: Page, id: "analytics" | "settings", ready: string) {
  await page.getByTestId(`nav-${id}`).click();
  await page.locator(`[data-testid="page-${id}"]:not([inert]) ${ready}`).first().waitFor();
}

async function backHome(page: Page) {
  await page.getByTestId("nav-home").click();
  await page.locator('[data-testid="page-home"]:not([inert])').waitFor();
}

async function openGoalMoney(page: Page, kind: "deposit" | "withdraw") {
  await page.getByTestId("home-goal-row").filter({ hasNotText: "Bike" }).click();
  await page.getByTestId(`goal-open-${kind}`).click();
  await page.getByTestId("goal-move-amount").waitFor();
}

/** Texts on screen cut by their box, other than those meant to give way. */
function cutTexts(page: Page): Promise<string[]> {
  return page.evaluate((givingWay) => {
    const onScreen = (element: Element) => {
      const box = element.getBoundingClientRect();
      return box.width > 0 && box.right > 0 && box.left < window.innerWidth && box.bottom > 0 && box.top < window.innerHeight;
    };
    return Array.from(document.querySelectorAll<HTMLElement>("body *"))
      .filter((element) =>
        Array.from(element.childNodes).some((node) => node.nodeType === Node.TEXT_NODE && node.textContent!.trim() !== ""),
      )
      .filter((element) => !element.closest("[inert], [aria-hidden='true']") && !givingWay.some((selector) => element.closest(selector)))
      .filter(
        (element) =>
          onScreen(element) && element.scrollWidth > element.clientWidth + 1 && getComputedStyle(element).overflowX !== "visible",
      )
      .map((element) => `${element.className}: ${element.textContent!.trim()}`);
  }, GIVING_WAY);
}

const detail = (id: string): Screen => ({
  name: `the ${id} screen`,
  open: (page) => openDetail(page, id),
  close: (page) => closeDetail(page, id),
});

const SCREENS: Screen[] = [
  { name: "the home page", open: async () => undefined, close: async () => undefined },
  detail("operations"),
  detail("categories"),
  detail("goals"),
  detail("planning"),
  ...(["expense", "income", "saving"] as const).map((type) => ({
    name: `the new transaction dialog on ${type}`,
    open: async (page: Page) => {
      await page.getByTestId("add-transaction").click();
      await page.getByTestId(`tx-type-${type}`).click();
    },
    close: (page: Page) => closeDialog(page, "tx-dialog-add"),
  })),
  {
    name: "the plan editor with its category list",
    open: async (page) => {
      await openDetail(page, "planning");
      await page.getByTestId("planning-add").click();
      await page.getByTestId("plan-category").waitFor();
    },
    close: async (page) => {
      await closeDialog(page, "plan-editor");
      await closeDetail(page, "planning");
    },
  },
  ...(["deposit", "withdraw"] as const).map((kind) => ({
    name: `the goal ${kind} dialog`,
    open: (page: Page) => openGoalMoney(page, kind),
    close: (page: Page) => closeDialog(page, `goal-${kind}-dialog`),
  })),
  {
    name: "the analytics page",
    open: (page) => openPage(page, "analytics", "[data-figure]"),
    close: backHome,
  },
  {
    name: "the settings page",
    open: (page) => openPage(page, "settings", '[data-testid="settings-reset"]'),
    close: backHome,
  },
  {
    name: "the editor of a completed goal",
    open: async (page) => {
      await page.getByTestId("home-goal-row").filter({ hasText: "Bike" }).click();
      await page.getByTestId("goal-completed-note").waitFor();
    },
    close: (page) => closeDialog(page, "goal-editor"),
  },
];

describe("every screen in every theme", () => {
  let harness: Harness;
  let page: Page;

  beforeAll(async () => {
    harness = await startHarness();
    ({ page } = await reachMainShell(harness, "a11y", "EUR"));
    const today = await todayKey(page);
    await callStore(page, "addCategory", {
      name: "Продукты и хозяйственные товары",
      type: "expense",
      icon: "restaurant",
      color: "#FFB4AB",
      monthlyLimit: 1000,
    });
    await callStore(page, "addCategory", { name: "Salary", type: "income", icon: "work", color: "#79D6B3", monthlyLimit: null });
    const categoryId = ((await readStore(page, "data")) as { categories: { id: string }[] }).categories[0].id;
    await callStore(page, "addTransaction", {
      type: "expense",
      amount: 1234567.89,
      categoryId,
      date: today,
      description: "A long description that has to give way to the amount",
    });
    await callStore(page, "addGoal", { name: "Bike", targetAmount: 500, icon: "pedal_bike", color: "var(--accent-cyan)" });
    await callStore(page, "addGoal", {
      name: "Поездка на море всей семьёй",
      targetAmount: 800,
      icon: "flight",
      color: "var(--accent-cyan)",
    });
    const bike = ((await readStore(page, "data")) as { goals: { id: string; name: string }[] }).goals.find(
      (goal) => goal.name === "Bike",
    )!.id;
    await callStore(page, "depositToGoal", bike, 500);
    await callStore(page, "completeGoal", bike);
    await callStore(page, "addPlannedExpense", { title: "Аренда квартиры на следующий месяц", amount: 700, date: today, categoryId });
    await page.getByTestId("toast").waitFor({ state: "detached", timeout: 15_000 });
    await page
      .getByTestId("tx-success")
      .click({ timeout: 2_000 })
      .catch(() => undefined);
  });
  afterAll(async () => {
    await harness?.stop();
  });

  for (const { theme, language } of RUNS) {
    it.each(SCREENS)(`${theme}, ${language}: $name has no serious or critical axe finding and no text cut`, async ({ open, close }) => {
      await callStore(page, "setLanguage", language);
      await callStore(page, "setTheme", theme);
      await callStore(page, "hideNotification");
      await open(page);
      try {
        expect(await seriousAxeFindings(page)).toEqual([]);
        expect(await cutTexts(page)).toEqual([]);
      } finally {
        await close(page);
      }
    });
  }

  // Over the animated background axe cannot tell the footer's contrast; it is worked out here from the styles.
  it.each(THEMES)("%s: the footer's small text stands 4.5:1 from the window's background", async (theme) => {
    await callStore(page, "setTheme", theme);
    // Colours move to the new theme's through transitions: read them once those have ended.
    await page.waitForFunction(() =>
      document
        .getAnimations()
        .every((animation) => animation.playState !== "running" || animation.effect?.getComputedTiming().iterations === Infinity),
    );
    const ratios = await page.locator(".app-footer-link, .app-footer-version").evaluateAll((elements) => {
      const channels = (colour: string) => colour.match(/[\d.]+/g)!.map(Number);
      const luminance = (rgb: number[]) => {
        const [r, g, b] = rgb.map((value) => value / 255).map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
      };
      const background = channels(getComputedStyle(document.querySelector(".main-shell")!).backgroundColor);
      return elements.map((element) => {
        const [r, g, b, alpha = 1] = channels(getComputedStyle(element).color);
        let shown = alpha;
        for (let node: Element | null = element; node; node = node.parentElement) shown *= Number(getComputedStyle(node).opacity);
        const text = [r, g, b].map((value, index) => value * shown + background[index] * (1 - shown));
        const [light, dark] = [luminance(text), luminance(background)].sort((x, y) => y - x);
        return (light + 0.05) / (dark + 0.05);
      });
    });
    expect(ratios).toHaveLength(2);
    for (const ratio of ratios) expect(ratio).toBeGreaterThanOrEqual(4.5);
  });

  it("shows every amount whole, the description giving way", async () => {
    const amount = page.getByTestId("home-transactions").locator(".tx-row-amount").filter({ hasText: "567,89" });
    expect(await amount.textContent()).toContain("1\u00a0234\u00a0567,89");
    expect(await amount.evaluate((element) => element.scrollWidth <= element.clientWidth)).toBe(true);
  });
});

describe("the keyboard", () => {
  let harness: Harness;
  let page: Page;

  beforeAll(async () => {
    harness = await startHarness();
    ({ page } = await reachMainShell(harness, "keys"));
    await callStore(page, "addTransaction", { type: "income", amount: 40, date: await todayKey(page), description: "" });
  });
  afterAll(async () => {
    await harness?.stop();
  });

  const transactionCount = async () => ((await readStore(page, "data")) as { transactions: unknown[] }).transactions.length;
  const focusedTestId = () => page.evaluate(() => document.activeElement?.getAttribute("data-testid") ?? null);

  it("answers a delete confirmation safely: focus on Cancel, Enter there and Escape keep the record", async () => {
    await page.getByTestId("home-transactions").getByTestId("tx-row").first().click();
    await page.getByTestId("tx-delete").click();
    await page.getByTestId("confirm-cancel").waitFor();
    expect(await focusedTestId()).toBe("confirm-cancel");
    await page.keyboard.press("Enter");
    await page.getByTestId("confirm-cancel").waitFor({ state: "detached" });
    expect(await transactionCount()).toBe(1);

    await page.getByTestId("tx-delete").click();
    await page.getByTestId("confirm-cancel").waitFor();
    await page.keyboard.press("Escape");
    await page.getByTestId("confirm-cancel").waitFor({ state: "detached" });
    expect(await transactionCount()).toBe(1);

    await page.getByTestId("tx-delete").click();
    await page.getByTestId("confirm-cancel").waitFor();
    await page.keyboard.press("Tab");
    expect(await focusedTestId()).toBe("confirm-accept");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => !document.querySelector('[data-testid="tx-dialog-edit"]'));
    expect(await transactionCount()).toBe(0);
  });

  it("undoes the delete from the toast, and Ctrl+Z undoes the add before it", async () => {
    await page.getByTestId("toast-undo").click();
    await page.getByTestId("toast").filter({ hasText: "Undone" }).waitFor();
    expect(await transactionCount()).toBe(1);
    await page.keyboard.press("Control+z");
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="home-transactions"] [data-testid="tx-row"]').length === 0);
    expect(await transactionCount()).toBe(0);
  });

  it("makes the date strip one Tab stop whose arrow keys move the day", async () => {
    await page.keyboard.press("Control+n");
    const dialog = page.getByTestId("tx-dialog-add");
    await dialog.locator(".modal-card").waitFor();
    expect(await dialog.locator('.date-picker-col[tabindex="0"]').count()).toBe(1);
    const chosen = () => dialog.locator(".date-picker-col.active .date-picker-day").textContent();
    const before = Number(await chosen());
    await dialog.locator('.date-picker-col[tabindex="0"]').focus();
    await page.keyboard.press(before > 1 ? "ArrowLeft" : "ArrowRight");
    expect(Number(await chosen())).toBe(before > 1 ? before - 1 : before + 1);
    expect(await page.evaluate(() => document.activeElement?.classList.contains("active"))).toBe(true);
    // Every day within the strip's width is drawn, not only the middle ones.
    await page.waitForTimeout(400);
    const inside = await dialog.locator(".date-picker-col").evaluateAll((columns) => {
      const strip = columns[0].parentElement!.getBoundingClientRect();
      return columns
        .filter((column) => {
          const box = column.getBoundingClientRect();
          return box.left >= strip.left - 1 && box.right <= strip.right + 1;
        })
        .map((column) => getComputedStyle(column).opacity);
    });
    expect(inside.length).toBeGreaterThanOrEqual(4);
    expect(inside.every((opacity) => opacity === "1")).toBe(true);
    await closeDialog(page, "tx-dialog-add");
  });
});
