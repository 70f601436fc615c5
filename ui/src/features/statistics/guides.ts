// The analytics page's guide dialogs: for each block its glyph, and its texts in both languages. They live
// with the page, loaded with it, rather than in the first screen's dictionary.

import { COLORS } from "../../model/rules/rowLooks";
import type { Language } from "../../ui/i18n";

export const GUIDE_IDS = [
  "categories",
  "capital",
  "month_metrics",
  "averages",
  "savings_overview",
  "goals_status",
  "goals_flow",
  "goals_breakdown",
  "goals_history",
  "lifetime_totals",
  "trends",
] as const;
export type GuideId = (typeof GUIDE_IDS)[number];

interface Texts {
  title: string;
  description: string;
}

interface GuideMetric {
  icon: string;
  color: string;
  en: Texts;
  ru: Texts;
}

interface Guide {
  icon: string;
  color: string;
  en: Texts;
  ru: Texts;
  metrics: readonly GuideMetric[];
}

const metric = ({ icon, color }: { icon: string; color: string }, en: [string, string], ru: [string, string]): GuideMetric => ({
  icon,
  color,
  en: { title: en[0], description: en[1] },
  ru: { title: ru[0], description: ru[1] },
});

const GUIDES: Record<GuideId, Guide> = {
  categories: {
    icon: "bar_chart",
    color: COLORS.primary,
    en: {
      title: "Guide: Expenses by Category",
      description:
        "The horizontal bar chart and ranking display your spending structure for the selected month. Each category shows the total amount, percentage of overall spending, and its top ranking.",
    },
    ru: {
      title: "Справка: Расходы по категориям",
      description:
        "Горизонтальная диаграмма и рейтинг показывают структуру ваших расходов за выбранный месяц. Для каждой категории видны сумма, доля от всех расходов и место в рейтинге.",
    },
    metrics: [
      metric(
        { icon: "bar_chart", color: COLORS.primary },
        ["Horizontal Bar Chart", "One bar split into parts, one per category, each as wide as its share of the month's expenses."],
        ["Горизонтальная диаграмма", "Одна полоса, разделённая на части по категориям; ширина части равна её доле в расходах месяца."],
      ),
      metric(
        { icon: "format_list_numbered", color: COLORS.coral },
        ["Top Categories Ranking", "The five categories you spent the most on, with their share and amount."],
        ["Рейтинг категорий", "Пять категорий с наибольшими расходами, с их долей и суммой."],
      ),
    ],
  },
  capital: {
    icon: "account_balance_wallet",
    color: COLORS.cyan,
    en: {
      title: "Guide: Balance & Capital",
      description: "Displays your current financial standing, available liquid funds for daily spending, and total accumulated net worth.",
    },
    ru: {
      title: "Справка: Баланс и капитал",
      description: "Показывает ваше текущее финансовое положение: свободные деньги на каждый день и весь накопленный капитал.",
    },
    metrics: [
      metric(
        { icon: "account_balance_wallet", color: COLORS.cyan },
        ["Available Balance", "Money you can spend now: income less expenses and what went into goals."],
        ["Доступный баланс", "Деньги, которые можно тратить сейчас: доходы за вычетом расходов и отложенного в цели."],
      ),
      metric(
        { icon: "savings", color: COLORS.cyan },
        ["In Goals", "What your active savings goals hold together."],
        ["В целях", "Сколько вместе лежит в активных целях накоплений."],
      ),
      metric(
        { icon: "account_balance", color: COLORS.main },
        ["Total Net Worth", "Balance and goals added up: everything you own in the app."],
        ["Общий капитал", "Баланс и цели вместе: всё, чем вы владеете в приложении."],
      ),
      metric(
        { icon: "flag", color: COLORS.muted },
        ["Initial Balance", "The amount your profile started with."],
        ["Стартовый баланс", "Сумма, с которой начинался профиль."],
      ),
    ],
  },
  month_metrics: {
    icon: "calendar_month",
    color: COLORS.green,
    en: {
      title: "Guide: Monthly Metrics",
      description: "Key financial results for the selected calendar month: income, expenses, net cashflow, and savings rate.",
    },
    ru: {
      title: "Справка: Показатели за месяц",
      description: "Главные итоги выбранного месяца: доходы, расходы, чистый денежный поток и норма сбережений.",
    },
    metrics: [
      metric(
        { icon: "payments", color: COLORS.green },
        ["Month Income", "All income of the month and how many operations brought it."],
        ["Доход за месяц", "Все доходы месяца и число операций."],
      ),
      metric(
        { icon: "shopping_bag", color: COLORS.coral },
        ["Month Expense", "All expenses of the month, completed goals included."],
        ["Расход за месяц", "Все расходы месяца, включая выполненные цели."],
      ),
      metric(
        { icon: "account_balance", color: COLORS.green },
        ["Net Cashflow (Balance)", "Income less expenses: green when you kept money, coral when you spent more than you earned."],
        ["Чистый поток (сальдо)", "Доходы минус расходы: зелёный, если деньги остались, красный, если потрачено больше, чем заработано."],
      ),
      metric(
        { icon: "trending_up", color: COLORS.cyan },
        ["Savings Rate", "The share of income left after expenses; 20% or more shows in green."],
        ["Норма сбережений", "Доля дохода, оставшаяся после расходов; от 20% показывается зелёным."],
      ),
      metric(
        { icon: "savings", color: COLORS.cyan },
        ["Goal Deposits / Withdrawals", "Money moved into and back out of goals this month."],
        ["Пополнения / возвраты целей", "Деньги, отложенные в цели и возвращённые из них за месяц."],
      ),
    ],
  },
  averages: {
    icon: "show_chart",
    color: COLORS.primary,
    en: {
      title: "Guide: Averages & Activity",
      description: "Transaction intensity statistics, average receipts, and peak records for the selected month.",
    },
    ru: {
      title: "Справка: Средние значения и активность",
      description: "Насколько активно вы пользовались деньгами в выбранном месяце: средние чеки и самые крупные операции.",
    },
    metrics: [
      metric(
        { icon: "receipt_long", color: COLORS.main },
        ["Total Operations", "Every operation recorded in the month."],
        ["Всего операций", "Все операции, записанные в месяце."],
      ),
      metric(
        { icon: "today", color: COLORS.coral },
        ["Daily Average Expense", "The month's expenses per day: up to today in the current month, over the whole month otherwise."],
        ["Средний расход в день", "Расходы месяца на один день: до сегодняшнего дня в текущем месяце, за весь месяц в остальных."],
      ),
      metric(
        { icon: "shopping_cart", color: COLORS.coral },
        ["Average Expense / Income Check", "The average size of one expense and of one income."],
        ["Средний чек расхода / дохода", "Средняя сумма одного расхода и одного дохода."],
      ),
      metric(
        { icon: "trending_down", color: COLORS.coral },
        ["Largest Expense / Income", "The biggest single expense and income of the month, with their dates."],
        ["Крупнейший расход / доход", "Самые крупные расход и доход месяца с их датами."],
      ),
    ],
  },
  savings_overview: {
    icon: "savings",
    color: COLORS.yellow,
    en: {
      title: "Guide: Savings Overview",
      description: "Aggregated indicators across all your savings goals: total saved, total target, and overall progress.",
    },
    ru: {
      title: "Справка: Общие накопления",
      description: "Сводные показатели по всем целям накоплений: сколько накоплено, общая цель и общий прогресс.",
    },
    metrics: [
      metric(
        { icon: "savings", color: COLORS.cyan },
        ["Total Saved", "What your active goals hold together."],
        ["Всего накоплено", "Сколько вместе лежит в активных целях."],
      ),
      metric(
        { icon: "flag", color: COLORS.cyan },
        ["Total Target (Plan)", "The targets of all goals added up, completed ones included."],
        ["Общая цель (план)", "Сумма целей всех накоплений, включая выполненные."],
      ),
      metric(
        { icon: "trending_up", color: COLORS.green },
        ["Overall Progress", "Saved as a share of the total target."],
        ["Общий прогресс", "Накопленное как доля от общей цели."],
      ),
      metric(
        { icon: "timelapse", color: COLORS.coral },
        ["Remaining to Save", "How much is still missing to reach the total target."],
        ["Осталось накопить", "Сколько ещё не хватает до общей цели."],
      ),
    ],
  },
  goals_status: {
    icon: "checklist",
    color: COLORS.green,
    en: {
      title: "Guide: Savings Goals Status",
      description: "Quantitative statistics on goals: distribution between active and completed goals, plus average progress.",
    },
    ru: {
      title: "Справка: Статус финансовых целей",
      description: "Цели в цифрах: сколько достигнуто, сколько ещё копится, и средний прогресс.",
    },
    metrics: [
      metric({ icon: "flag", color: COLORS.main }, ["Total Goals", "Every goal you created."], ["Всего целей", "Все созданные цели."]),
      metric(
        { icon: "check_circle", color: COLORS.green },
        ["Completed Goals", "Goals whose saved amount has reached their target."],
        ["Достигнутые цели", "Цели, в которых накоплена вся целевая сумма."],
      ),
      metric(
        { icon: "hourglass_top", color: COLORS.cyan },
        ["In Progress", "Goals still short of their target."],
        ["В процессе", "Цели, до которых ещё не хватает денег."],
      ),
      metric(
        { icon: "percent", color: COLORS.cyan },
        ["Average Progress", "The mean progress of all goals, each counted up to 100%."],
        ["Средний прогресс", "Средний прогресс всех целей, каждая учитывается не больше чем на 100%."],
      ),
      metric(
        { icon: "account_balance", color: COLORS.main },
        ["Average Target", "The mean target amount of a goal."],
        ["Средняя цель", "Средняя целевая сумма одной цели."],
      ),
    ],
  },
  goals_flow: {
    icon: "trending_up",
    color: COLORS.cyan,
    en: {
      title: "Guide: Monthly Goals Flow",
      description: "Cash flow analysis for goals during the selected month: deposits, withdrawals, and net savings growth.",
    },
    ru: {
      title: "Справка: Движение средств в целях",
      description: "Движение денег в целях за выбранный месяц: пополнения, возвраты и чистый прирост накоплений.",
    },
    metrics: [
      metric(
        { icon: "savings", color: COLORS.cyan },
        ["Month Deposits", "Money put into goals this month."],
        ["Пополнения за месяц", "Деньги, отложенные в цели за месяц."],
      ),
      metric(
        { icon: "reply", color: COLORS.coral },
        ["Month Withdrawals", "Money taken back from goals this month."],
        ["Возвраты за месяц", "Деньги, возвращённые из целей за месяц."],
      ),
      metric(
        { icon: "account_balance", color: COLORS.green },
        ["Net Savings Growth", "Deposits less withdrawals: how much your savings grew."],
        ["Чистый прирост", "Пополнения минус возвраты: насколько выросли накопления."],
      ),
    ],
  },
  goals_breakdown: {
    icon: "flag",
    color: COLORS.primary,
    en: {
      title: "Guide: Goals Breakdown",
      description: "List of all your savings goals with individual balance, icon, completion status, and progress percentage.",
    },
    ru: {
      title: "Справка: Детализация по целям",
      description: "Все ваши цели накоплений: сумма в каждой, её значок, статус и процент выполнения.",
    },
    metrics: [
      metric(
        { icon: "percent", color: COLORS.cyan },
        ["Progress Percentage", "Saved as a share of the goal's target, up to 100%."],
        ["Процент выполнения", "Накопленное как доля от цели, не больше 100%."],
      ),
      metric(
        { icon: "task_alt", color: COLORS.green },
        ["Goal Status", "Achieved once the saved amount reaches the target, saving until then."],
        ["Статус цели", "Достигнута, когда накоплена вся сумма, до этого копится."],
      ),
    ],
  },
  goals_history: {
    icon: "history_edu",
    color: COLORS.yellow,
    en: {
      title: "Guide: Lifetime Goals History",
      description: "Global history of your savings goals activities over the entire lifetime of your profile.",
    },
    ru: {
      title: "Справка: История накоплений за всё время",
      description: "Вся история операций с целями накоплений за время жизни профиля.",
    },
    metrics: [
      metric(
        { icon: "savings", color: COLORS.cyan },
        ["All-time Deposits", "Everything ever put into goals."],
        ["Пополнения за всё время", "Всё, что когда-либо откладывалось в цели."],
      ),
      metric(
        { icon: "reply", color: COLORS.coral },
        ["All-time Withdrawals", "Everything ever taken back from goals."],
        ["Возвраты за всё время", "Всё, что когда-либо возвращалось из целей."],
      ),
      metric(
        { icon: "receipt_long", color: COLORS.main },
        ["All-time Goal Operations", "How many deposits and withdrawals were made."],
        ["Операций с целями", "Сколько было пополнений и возвратов."],
      ),
    ],
  },
  lifetime_totals: {
    icon: "history",
    color: COLORS.primary,
    en: {
      title: "Guide: Lifetime Totals",
      description: "Macro indicators of your financial activity over the entire period of tracking in Zembra.",
    },
    ru: {
      title: "Справка: История за всё время",
      description: "Главные показатели ваших финансов за весь период учёта в Zembra.",
    },
    metrics: [
      metric(
        { icon: "payments", color: COLORS.green },
        ["All-time Income", "Every income ever recorded."],
        ["Доход за всё время", "Все записанные доходы."],
      ),
      metric(
        { icon: "shopping_bag", color: COLORS.coral },
        ["All-time Expense", "Every expense ever recorded, completed goals included."],
        ["Расход за всё время", "Все записанные расходы, включая выполненные цели."],
      ),
      metric(
        { icon: "savings", color: COLORS.cyan },
        ["All-time Goal Deposits", "Everything ever put into goals."],
        ["Пополнения целей", "Всё, что когда-либо откладывалось в цели."],
      ),
      metric(
        { icon: "receipt_long", color: COLORS.main },
        ["Total Operations", "How many operations the profile holds."],
        ["Всего операций", "Сколько операций хранит профиль."],
      ),
      metric(
        { icon: "calendar_month", color: COLORS.muted },
        ["Days in Tracking", "Days since your earliest recorded operation."],
        ["Дней в учёте", "Дней с самой ранней записанной операции."],
      ),
    ],
  },
  trends: {
    icon: "timeline",
    color: COLORS.primary,
    en: {
      title: "Guide: Trends",
      description:
        "How the twelve months up to the selected one compare. Point at a month or move to it with the keyboard to read its exact figures.",
    },
    ru: {
      title: "Справка: Динамика",
      description:
        "Как менялись двенадцать месяцев до выбранного. Наведите на месяц или перейдите к нему клавиатурой, чтобы увидеть точные суммы.",
    },
    metrics: [
      metric(
        { icon: "bar_chart", color: COLORS.green },
        ["Income and Expenses", "Each month's income and expenses side by side, with the month's net as a line."],
        ["Доходы и расходы", "Доходы и расходы каждого месяца рядом, линия показывает сальдо месяца."],
      ),
      metric(
        { icon: "account_balance", color: COLORS.primary },
        ["Net Worth", "Balance plus goals at the end of each month, and the balance alone."],
        ["Капитал", "Баланс вместе с целями на конец каждого месяца и отдельно баланс."],
      ),
      metric(
        { icon: "category", color: COLORS.coral },
        ["One Category", "A category's spending per month against its monthly limit and its twelve-month average."],
        ["Одна категория", "Расходы категории по месяцам рядом с её лимитом и средним за двенадцать месяцев."],
      ),
    ],
  },
};

export interface GuideContent {
  icon: string;
  color: string;
  title: string;
  description: string;
  metrics: { icon: string; color: string; title: string; description: string }[];
}

/** A block's guide in the interface language (Russian for "ru", English otherwise); an unknown id gets the categories guide. */
export function guideContent(id: string, language: Language): GuideContent {
  const guide = (GUIDE_IDS as readonly string[]).includes(id) ? GUIDES[id as GuideId] : GUIDES.categories;
  const texts = language === "ru" ? "ru" : "en";
  return {
    icon: guide.icon,
    color: guide.color,
    ...guide[texts],
    metrics: guide.metrics.map((entry) => ({ icon: entry.icon, color: entry.color, ...entry[texts] })),
  };
}
