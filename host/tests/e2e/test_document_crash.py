"""Every acknowledged document change survives kill -9 of the host, killed at
random moments while changes stream in: first raw apply_document_changes
commands, then expenses added through the page's own dialog and store. After
each restart the document holds every change the page saw acknowledged, the
window shows them, and the document and its backup parse."""

import datetime
import fcntl
import json
import os
import random
import re
import signal
import time
import unittest

from harness import AppTestCase, HostApp, JourneyTestCase, stop, wait_for

TRIALS = 20
FOLDER = "crash"

START_STREAM = """
const [trial] = arguments;
window.acked = [];
(async () => {
  for (let n = 0; ; n++) {
    const id = `c${trial}-${n}`;
    const text = `{\\n      "id": "${id}",\\n      "n": ${n}\\n    }`;
    await window.zembraHost.invoke("apply_document_changes",
      { dataDir: "crash", changes: [{ list: "transactions", put: [{ id, index: 0, text }] }] });
    window.acked.push(id);
  }
})();
"""

IS_CANONICAL = "const [text] = arguments; return JSON.stringify(JSON.parse(text), null, 2) === text;"


class Killing:
    """Kills the app as a crash would and checks what it leaves on disk."""

    def folder(self):
        return os.path.join(self.sandbox.app_data_folder, "profiles", self.FOLDER)

    def kill(self, app):
        pid = app.pid
        os.kill(pid, signal.SIGKILL)
        # The main thread ends before the others; the instance lock goes with the last.
        wait_for(self.instance_lock_is_free, what="the killed app to end")
        stop(app.driver)
        app.close = lambda: None  # nothing left to close

    def instance_lock_is_free(self):
        with open(os.path.join(self.sandbox.app_data_folder, "instance.lock"), "a") as lock:
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                return False
            fcntl.flock(lock, fcntl.LOCK_UN)
            return True

    def assert_files_parse(self):
        for name in ("zembra_data.json", "zembra_data.json.bak"):
            path = os.path.join(self.folder(), name)
            if os.path.exists(path):
                with open(path) as source:
                    json.load(source)


class DocumentCrashTests(Killing, AppTestCase):
    FOLDER = FOLDER

    def test_acknowledged_changes_survive_kill_9(self):
        rng = random.Random(os.environ.get("ZEMBRA_CRASH_SEED", "14"))
        app = self.app
        app.invoke("load_zembra_data", {"dataDir": FOLDER})
        self.assertIs(app.invoke("save_zembra_data", {"data": "{\n  \"transactions\": []\n}", "dataDir": FOLDER}), True)
        acknowledged = []
        for trial in range(TRIALS):
            with self.subTest(trial=trial):
                text = app.invoke("load_zembra_data", {"dataDir": FOLDER})
                present = {element["id"] for element in json.loads(text)["transactions"]}
                self.assertEqual([id for id in acknowledged if id not in present], [])
                self.assertTrue(app.execute(IS_CANONICAL, text))
                app.execute(START_STREAM, trial)
                wait_for(lambda: app.execute("return window.acked.length;") > 0, what="a first acknowledged change")
                # Past the first acknowledgement, at a random moment: before the
                # whole write, during it or after it.
                time.sleep(rng.uniform(0.0, 2.0))
                acknowledged += app.execute("return window.acked;")
                self.kill(app)
                self.assert_files_parse()
                app = HostApp(self.sandbox, self.display, self.bus_address)
        self.resources.callback(app.close)
        final = json.loads(app.invoke("load_zembra_data", {"dataDir": FOLDER}))
        present = {element["id"] for element in final["transactions"]}
        self.assertEqual([id for id in acknowledged if id not in present], [])
        self.assertGreater(len(acknowledged), TRIALS)


ACCOUNT = "crashpage"
TYPE_INTO = """
const [selector, text] = arguments;
const input = document.querySelector(selector);
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, text);
input.dispatchEvent(new Event("input", { bubbles: true }));
"""
SIGN_IN = """
const [user, account] = arguments;
localStorage.setItem("zembra_auth_user", user);
localStorage.setItem("zembra_auth_remember_me", "true");
localStorage.setItem(`zembra_currency_configured_${account}`, "true");
location.reload();
"""


def earlier_history(transactions):
    """A signed-in account's history written by another tool on one line, not in the page's layout,
    so its first change is refused as a batch and the page saves the document whole."""
    category = "cat-1609459200000-food1"
    records = [{"id": f"tx-16094592{index:05d}-old{index % 10}a", "type": "expense", "amount": float(100 + index),
                "categoryId": category, "date": "2021-01-01", "description": "",
                "createdAt": "2021-01-01T00:00:00.000Z"} for index in range(transactions)]
    return json.dumps({
        "settings": {"initialBalance": 0.0, "currency": "RUB", "createdAt": "2021-01-01T00:00:00.000Z",
                      "isCurrencyConfigured": True},
        "transactions": records,
        "categories": [{"id": category, "name": "Продукты", "type": "expense", "icon": "shopping_basket",
                        "color": "#A8C7FA", "monthlyLimit": None, "updatedAt": 1609459200000}],
        "goals": [], "activities": [],
    }, ensure_ascii=False)


def amount_on_screen(text):
    """-1 234,50 ₽ as 123450 (kopecks)."""
    return int(re.sub(r"[^0-9]", "", text))


class PageStoreCrashTests(Killing, JourneyTestCase):
    """Expenses added through the add dialog, each acknowledged when the dialog reports it saved
    (the page's operation resolves once its change is durable); the host is killed at random
    moments: while an add is in flight, during the first whole save, or between adds."""

    FOLDER = f"user_{ACCOUNT}"
    TRIALS = 5

    def start(self):
        app = HostApp(self.sandbox, self.display, self.bus_address)
        type(self).app = app
        # A kill can take the page's sign-in with it; sign in again then.
        wait_for(lambda: self.ready() or self.shown("[data-testid=sign-in-button]"), timeout=60,
                 what="the main shell or the sign-in view")
        if not self.ready():
            user = json.dumps({"id": ACCOUNT, "email": "crash@example.test", "name": "Crash"})
            app.execute(SIGN_IN, user, ACCOUNT)
            time.sleep(0.5)
            wait_for(self.ready, timeout=60, what="the main shell")
        return app

    def stored_amounts(self):
        """Kopecks of each expense dated this month in zembra_data.json."""
        with open(os.path.join(self.folder(), "zembra_data.json"), encoding="utf-8") as source:
            records = json.load(source)["transactions"]
        month = datetime.date.today().strftime("%Y-%m")
        return sorted(round(record["amount"] * 100) for record in records if record["date"].startswith(month))

    def journal_is_empty(self):
        path = os.path.join(self.folder(), "zembra_data.journal")
        return not os.path.exists(path) or os.path.getsize(path) == 0

    def submit_expense(self, kopecks):
        self.click("[data-testid=add-transaction]")
        self.wait_shown("[data-testid=tx-dialog-add] [data-testid=tx-amount]", "the add dialog")
        self.app.execute(TYPE_INTO, "[data-testid=tx-amount]", f"{kopecks // 100},{kopecks % 100:02d}")
        self.click("[data-testid=tx-dialog-add] .tx-choice")  # the history's one category
        self.click("[data-testid=tx-submit]")

    def add_expense(self, kopecks):
        self.submit_expense(kopecks)
        self.wait_shown("[data-testid=tx-success]", "the success overlay")
        self.click("[data-testid=tx-success]")
        wait_for(lambda: not self.shown("[data-testid=tx-success]"), what="the overlay to close")

    def test_changes_made_in_the_window_survive_kill_9(self):
        rng = random.Random(os.environ.get("ZEMBRA_CRASH_SEED", "14"))
        os.makedirs(self.folder(), exist_ok=True)
        with open(os.path.join(self.folder(), "zembra_data.json"), "w", encoding="utf-8") as target:
            target.write(earlier_history(3000))
        self.app.close()
        acknowledged = []
        next_amount = 101  # kopecks; unique per change, so each is found by its amount
        for trial in range(self.TRIALS + 1):
            app = self.start()
            with self.subTest(trial=trial):
                # The file trails the replayed journal by its short write delay; the window
                # shows the replayed document at once.
                wait_for(self.journal_is_empty, timeout=10, what="the journal folded into zembra_data.json")
                self.assertEqual([amount for amount in acknowledged if amount not in self.stored_amounts()], [])
                expected = sum(self.stored_amounts())
                self.assertEqual(amount_on_screen(self.app.execute(
                    "return document.querySelector('[data-testid=month-expense]').textContent;")), expected)
                self.assert_files_parse()
            if trial == self.TRIALS:
                break
            for _ in range(rng.randint(0, 3)):
                self.add_expense(next_amount)
                acknowledged.append(next_amount)
                next_amount += 101
            self.submit_expense(next_amount)
            next_amount += 101
            time.sleep(rng.uniform(0.0, 0.6))
            self.kill(app)
            self.assert_files_parse()
        self.assertGreater(len(acknowledged), 0)
        # The page replaced the other tool's text whole (sent from its Worker) and built on it since.
        with open(os.path.join(self.folder(), "zembra_data.json"), encoding="utf-8") as source:
            self.assertTrue(self.app.execute(IS_CANONICAL, source.read()))


if __name__ == "__main__":
    unittest.main()
