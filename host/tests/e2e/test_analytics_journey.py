"""The analytics page in the real window on a long history: a person opens it, goes back to the
history's last month and finds its figures as summed here from the file, comes back, adds an
expense on the home page and finds this month's and the whole history's figures moved by it."""

import datetime
import json
import os
import random
import re
import unittest

from harness import PAGE_STORE, JourneyTestCase, wait_for

TRANSACTIONS = 10_000
ACCOUNT = "analytics"
ALT, ARROW_LEFT, ARROW_RIGHT = "\ue00a", "\ue012", "\ue014"
ADDED = 1234.5

TYPE_INTO = """
const [selector, text] = arguments;
const input = document.querySelector(selector);
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, text);
input.dispatchEvent(new Event("input", { bubbles: true }));
"""


def built_history():
    """Five years of expenses and incomes over 25 categories, ending the month before this one, made
    here so the test needs nothing outside the repository; the expected figures are summed from it."""
    chance = random.Random(7)
    first_of_this_month = datetime.date.today().replace(day=1)
    start = first_of_this_month.replace(year=first_of_this_month.year - 5)
    days = (first_of_this_month - start).days
    categories = [{"id": f"cat-{index}", "name": f"Category {index + 1}", "type": "expense" if index < 20 else "income",
                   "icon": "payments", "color": "#A8C7FA", "monthlyLimit": None, "updatedAt": 1} for index in range(25)]
    transactions = []
    for index in range(TRANSACTIONS):
        day = start + datetime.timedelta(days=days * index // TRANSACTIONS)
        kind = "income" if chance.random() < 0.2 else "expense"
        category = categories[20 + index % 5] if kind == "income" else categories[index % 20]
        transactions.append({"id": f"tx-{index}", "type": kind, "amount": round(chance.uniform(50, 5000), 2),
                             "categoryId": category["id"], "date": day.isoformat(), "description": "",
                             "createdAt": f"{day.isoformat()}T12:00:00.000Z"})
    transactions.reverse()
    settings = {"initialBalance": 0, "currency": "RUB", "isCurrencyConfigured": True, "pinCode": None}
    return {"settings": settings, "transactions": transactions, "categories": categories, "goals": [], "activities": []}


def month_sums(document, month, kind):
    """(count, sum) of the records of one type dated in `month`."""
    amounts = [record["amount"] for record in document["transactions"]
               if record["type"] == kind and record["date"].startswith(month)]
    return len(amounts), round(sum(amounts), 2)


def amount_of(text):
    """The amount a money text shows: "-1 234,50 ₽" -> 1234.5 (groups are set apart by spaces)."""
    digits = re.sub(r"[^\d,.]", "", text).replace(",", ".")
    return round(float(digits), 2)


def count_of(text):
    return int(re.match(r"\s*(\d+)", text).group(1))


def months_between(earlier, later):
    """Months from one "YYYY-MM" to another."""
    (from_year, from_month), (to_year, to_month) = map(int, earlier.split("-")), map(int, later.split("-"))
    return (to_year - from_year) * 12 + to_month - from_month


def previous_month(month):
    year, number = map(int, month.split("-"))
    return f"{year - 1}-12" if number == 1 else f"{year}-{number - 1:02d}"


class AnalyticsJourneyTests(JourneyTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.history = built_history()

    def state(self, expression):
        return self.app.execute(f"return {PAGE_STORE}.getState().{expression};")

    def figure(self, name, part="figure-value"):
        return self.app.execute(
            "return document.querySelector(`[data-testid=page-analytics] [data-figure=\"${arguments[0]}\"] .${arguments[1]}`)"
            "?.textContent ?? null;", name, part)

    def month_figures(self):
        return {kind: (count_of(self.figure(f"month-{kind}", "figure-note")), amount_of(self.figure(f"month-{kind}")))
                for kind in ("income", "expense")}

    def press_alt(self, arrow):
        keys = [{"type": "keyDown", "value": ALT}, {"type": "keyDown", "value": arrow},
                {"type": "keyUp", "value": arrow}, {"type": "keyUp", "value": ALT}]
        self.app.session.actions([{"type": "key", "id": "keyboard", "actions": keys}])

    def switch_month(self, arrow, month):
        self.press_alt(arrow)
        wait_for(lambda: self.state("selectedMonthStr") == month, what=f"the month {month} to be selected")

    def sign_in_with_history(self):
        folder = os.path.join(self.sandbox.app_data_folder, "profiles", f"user_{ACCOUNT}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "zembra_data.json"), "w", encoding="utf-8") as target:
            json.dump(self.history, target, ensure_ascii=False, indent=2)
        user = json.dumps({"id": ACCOUNT, "email": "analytics@example.test", "name": "Analytics"})
        self.app.execute("localStorage.setItem('zembra_auth_user', arguments[0]);"
                         "localStorage.setItem('zembra_auth_remember_me', 'true');"
                         f"localStorage.setItem('zembra_currency_configured_{ACCOUNT}', 'true');"
                         "location.reload();", user)
        wait_for(lambda: self.ready() and self.state("data.transactions.length") == TRANSACTIONS,
                 timeout=120, what="the main shell with the whole history")

    def add_expense(self, amount):
        self.click("[data-testid=add-transaction]")
        self.wait_shown("[data-testid=tx-dialog-add] [data-testid=tx-amount]", "the add dialog")
        self.app.execute(TYPE_INTO, "[data-testid=tx-amount]", amount)
        self.click("[data-testid=tx-dialog-add] .tx-choice-list button")
        self.click("[data-testid=tx-submit]")
        self.wait_shown("[data-testid=tx-success]", "the success overlay")
        self.click("[data-testid=tx-success]")
        wait_for(lambda: not self.shown("[data-testid=tx-success]"), what="the overlay to close")

    def test_months_switch_and_an_added_expense_moves_the_figures(self):
        self.sign_in_with_history()
        this_month = self.state("selectedMonthStr")
        last_dated = max(record["date"] for record in self.history["transactions"])[:7]
        steps_back = months_between(last_dated, this_month)
        self.assertGreater(steps_back, 0, "the history must end before this month")

        self.click("[data-testid=nav-analytics]")
        wait_for(lambda: self.figure("month-expense") is not None, timeout=30, what="the analytics figures")
        expected_now = {kind: month_sums(self.history, this_month, kind) for kind in ("income", "expense")}
        self.assertEqual(self.month_figures(), expected_now)
        lifetime_expense = amount_of(self.figure("lifetime-expense"))
        self.assertEqual(lifetime_expense, round(sum(record["amount"] for record in self.history["transactions"]
                                                     if record["type"] == "expense"), 2))
        self.assertEqual(count_of(self.figure("lifetime-count")), TRANSACTIONS)

        # Back to the history's last month with the keyboard, and its figures are the file's.
        month = this_month
        for _ in range(steps_back):
            month = previous_month(month)
            self.switch_month(ARROW_LEFT, month)
        expected_then = {kind: month_sums(self.history, last_dated, kind) for kind in ("income", "expense")}
        self.assertGreater(expected_then["expense"][0], 0)
        wait_for(lambda: self.month_figures() == expected_then, what=f"the figures of {last_dated}")
        for _ in range(steps_back):
            self.press_alt(ARROW_RIGHT)
        wait_for(lambda: self.state("selectedMonthStr") == this_month, what="this month again")
        wait_for(lambda: self.month_figures() == expected_now, what="this month's figures again")

        # An expense added on the home page moves this month's figures and the whole history's.
        self.click("[data-testid=nav-home]")
        self.add_expense("1234,5")
        self.click("[data-testid=nav-analytics]")
        count, total = expected_now["expense"]
        wait_for(lambda: self.month_figures()["expense"] == (count + 1, round(total + ADDED, 2)),
                 what="this month's expense to take the new one")
        self.assertEqual(self.month_figures()["income"], expected_now["income"])
        self.assertEqual(amount_of(self.figure("lifetime-expense")), round(lifetime_expense + ADDED, 2))
        self.assertEqual(count_of(self.figure("lifetime-count")), TRANSACTIONS + 1)


if __name__ == "__main__":
    unittest.main()
