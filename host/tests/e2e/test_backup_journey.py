"""A backup through the desktop's own file dialogs in the real window: export to a path typed into the
save dialog, change the data, import that file through the open dialog, and find the backup's records
back on screen and on disk, with the replaced document kept beside it."""

import glob
import json
import os
import unittest

from harness import PAGE_STORE, JourneyTestCase, wait_for

ACCOUNT = "backup"
TRANSACTIONS = [
    {"id": "tx-1", "type": "income", "amount": 5000, "date": "2026-11-02", "description": "Зарплата"},
    {"id": "tx-2", "type": "expense", "amount": 120.5, "date": "2026-11-03", "description": "Кафе"},
    {"id": "tx-3", "type": "expense", "amount": 40, "date": "2026-11-04", "description": "Такси"},
]
DOCUMENT = {
    "settings": {"initialBalance": 100, "currency": "EUR", "createdAt": "2026-11-01T00:00:00.000Z", "isCurrencyConfigured": True},
    "transactions": TRANSACTIONS, "categories": [], "goals": [], "activities": [],
}

CHANGE = """
const [done] = [arguments[arguments.length - 1]];
const store = %s.getState();
const kept = store.data.transactions.find((record) => record.id === "tx-2");
Promise.all([store.deleteTransaction("tx-1"), store.updateTransaction({ ...kept, amount: 999 })])
  .then(() => done(true), (error) => done(String(error)));
""" % PAGE_STORE


class BackupJourneyTests(JourneyTestCase):
    def folder(self):
        return os.path.join(self.sandbox.app_data_folder, "profiles", f"user_{ACCOUNT}")

    def page_amounts(self):
        return self.app.execute(f"return Object.fromEntries({PAGE_STORE}.getState().data.transactions"
                                ".map((record) => [record.id, record.amount]));")

    def stored_amounts(self):
        with open(os.path.join(self.folder(), "zembra_data.json"), encoding="utf-8") as source:
            return {record["id"]: record["amount"] for record in json.load(source)["transactions"]}

    def toast(self):
        return self.app.execute("return document.querySelector('[data-testid=toast] .toast-text')?.textContent ?? null;")

    def test_export_through_the_save_dialog_and_import_that_file(self):
        os.makedirs(self.folder(), exist_ok=True)
        with open(os.path.join(self.folder(), "zembra_data.json"), "w", encoding="utf-8") as target:
            json.dump(DOCUMENT, target, ensure_ascii=False, indent=2)
        user = json.dumps({"id": ACCOUNT, "email": "backup@example.test", "name": "Backup"})
        self.app.execute("localStorage.setItem('zembra_auth_user', arguments[0]);"
                         "localStorage.setItem('zembra_auth_remember_me', 'true');"
                         f"localStorage.setItem('zembra_currency_configured_{ACCOUNT}', 'true');"
                         "location.reload();", user)
        wait_for(self.ready, timeout=60, what="the main shell")
        self.click("[data-testid=nav-settings]")
        self.wait_shown("[data-testid=settings-export]", "the settings page")
        original = {record["id"]: record["amount"] for record in TRANSACTIONS}

        chosen = os.path.join(self.sandbox.root, "chosen folder", "my backup.json")
        os.makedirs(os.path.dirname(chosen))
        self.app.choose_in_file_dialog("[data-testid=settings-export]", chosen, saving=True)
        wait_for(lambda: self.toast() in ("Backup downloaded", "Резервная копия скачана"), what="the export's toast")
        with open(chosen, encoding="utf-8") as source:
            exported = json.load(source)
        self.assertEqual(exported, self.app.execute(f"return {PAGE_STORE}.getState().data;"))
        self.assertEqual({record["id"]: record["amount"] for record in exported["transactions"]}, original)
        self.assertEqual(os.listdir(os.path.dirname(chosen)), ["my backup.json"])  # no temporary left behind

        self.assertIs(self.app.session.execute_async(CHANGE), True)
        wait_for(lambda: self.stored_amounts() == {"tx-2": 999, "tx-3": 40}, what="the change on disk")
        wait_for(lambda: self.toast() is None, what="the toasts to go")

        self.app.choose_in_file_dialog("[data-testid=settings-import]", chosen, saving=False)
        wait_for(lambda: self.toast() in ("Data imported successfully", "Данные успешно импортированы"),
                 what="the import's toast")
        self.assertEqual(self.page_amounts(), original)
        wait_for(lambda: self.stored_amounts() == original, what="the imported records on disk")
        kept = glob.glob(os.path.join(self.folder(), "zembra_data.before-import-*.json"))
        self.assertEqual(len(kept), 1)
        with open(kept[0], encoding="utf-8") as source:
            self.assertEqual({record["id"]: record["amount"] for record in json.load(source)["transactions"]},
                             {"tx-2": 999, "tx-3": 40})


if __name__ == "__main__":
    unittest.main()
