"""A long history in the real window: the host answers this month's transactions with the rest of
the document and, apart, the balance fields of the older ones; the page shows the whole balance at
once, the older transactions join after the first screen, and a change made then is written with
every one of them."""

import datetime
import json
import os
import unittest

from harness import PAGE_STORE, AppTestCase, wait_for

ACCOUNT = "history"
FOLDER = f"user_{ACCOUNT}"
TODAY = datetime.date.today()
MONTH = TODAY.strftime("%Y-%m")


def transaction(number, date, kind, amount, **more):
    return {"id": f"tx-{number}", "type": kind, "amount": amount, "date": date, "description": "", **more}


TRANSACTIONS = [
    transaction(1, TODAY.isoformat(), "expense", 100),
    transaction(2, "2020-05-01", "expense", 250.5),
    transaction(3, "2020-02-02", "expense", 70, goalId="goal-1"),  # moves no money out of the balance
    transaction(4, "2019-06-30T23:59:59.000Z", "saving", 300, goalId="goal-1"),
    transaction(5, "2019-01-02", "income", 5000),
]
BALANCE = 1000 - 100 - 250.5 - 300 + 5000
DOCUMENT = {
    "settings": {"initialBalance": 1000, "currency": "EUR", "createdAt": "2019-01-01T00:00:00.000Z",
                 "isCurrencyConfigured": True},
    "transactions": TRANSACTIONS,
    "categories": [],
    "goals": [{"id": "goal-1", "name": "Велосипед", "targetAmount": 1000, "currentAmount": 300, "icon": "savings",
               "color": "var(--accent-cyan)", "createdAt": "2019-01-01T00:00:00.000Z"}],
    "activities": [],
}

ASK = """
const [address, done] = [arguments[0], arguments[arguments.length - 1]];
fetch(address).then(async (answer) => done({ older: answer.headers.get("X-Zembra-Older"), body: await answer.text() }),
                    (error) => done({ error: String(error) }));
"""


class LongHistoryTests(AppTestCase):
    def data_file(self):
        return os.path.join(self.sandbox.app_data_folder, "profiles", FOLDER, "zembra_data.json")

    def state(self, expression):
        return self.app.execute(f"return {PAGE_STORE}.getState().{expression};")

    def ask(self, query):
        return self.app.session.execute_async(ASK, f"zembra://app/documents?dataDir={FOLDER}&{query}")

    def test_the_first_screen_has_the_whole_balance_and_the_older_transactions_join(self):
        os.makedirs(os.path.dirname(self.data_file()), exist_ok=True)
        with open(self.data_file(), "w", encoding="utf-8") as target:
            target.write(json.dumps(DOCUMENT, ensure_ascii=False, indent=2))
        user = json.dumps({"id": ACCOUNT, "email": "history@example.test", "name": "History"})
        self.app.execute("localStorage.setItem('zembra_auth_user', arguments[0]);"
                         "localStorage.setItem('zembra_auth_remember_me', 'true');", user)
        self.app.execute("location.reload();")
        wait_for(lambda: self.app.execute("return !!document.querySelector('[data-testid=main-shell]');") and
                 self.state("dataDir") == FOLDER, timeout=60, what="the main shell with the history")

        # What the host answers a start: this month on, and the older ones' balance fields in stored order.
        recent = f"without=activities&recent=transactions&by=date&from={MONTH}"
        first = self.ask(recent)
        self.assertEqual(first["older"], "4")
        self.assertEqual([record["id"] for record in json.loads(first["body"])["transactions"]], ["tx-1"])
        fields = json.loads(self.ask(f"{recent}&olderFields=type,amount,goalId")["body"])
        self.assertEqual(fields, {"type": ["expense", "expense", "saving", "income"], "amount": [250.5, 70, 300, 5000],
                                  "goalId": [None, "goal-1", "goal-1", None]})
        self.assertIn("not a month", self.ask("recent=transactions&by=date&from=2026-13x")["body"])

        self.assertEqual(self.state("balance"), BALANCE)
        wait_for(lambda: self.state("data.transactions.length") == len(TRANSACTIONS), what="the older transactions")
        self.assertEqual(self.state("data.transactions.map((record) => record.id)"), [t["id"] for t in TRANSACTIONS])
        self.assertEqual(self.state("balance"), BALANCE)

        self.app.session.execute_async(
            f"const done = arguments[arguments.length - 1];"
            f"{PAGE_STORE}.getState().addTransaction({{ type: 'expense', amount: 1, date: {json.dumps(TODAY.isoformat())},"
            f" description: '' }}).then(() => done(true), (error) => done(String(error)));")
        page_text = f"return JSON.stringify({PAGE_STORE}.getState().data, null, 2);"

        def file_is_the_page():
            with open(self.data_file(), encoding="utf-8") as source:
                return source.read() == self.app.execute(page_text)
        wait_for(file_is_the_page, what="the file to be the page's document")
        with open(self.data_file(), encoding="utf-8") as source:
            stored = json.load(source)["transactions"]
        self.assertEqual([record["id"] for record in stored[1:]], [t["id"] for t in TRANSACTIONS])
        self.assertEqual(self.state("balance"), BALANCE - 1)


if __name__ == "__main__":
    unittest.main()
