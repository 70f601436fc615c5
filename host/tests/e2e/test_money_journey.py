"""One person's money in the real window: sign in through the built-in service, add an
expense through the add dialog, restart the program, and find it on screen and on disk;
then, with the journal read after the start, add another and find the file still the page's
document byte for byte."""

import json
import os
import unittest

from harness import PAGE_STORE, JourneyTestCase, wait_for

TYPE_INTO = """
const [selector, text] = arguments;
const input = document.querySelector(selector);
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, text);
input.dispatchEvent(new Event("input", { bubbles: true }));
"""


class MoneyJourneyTests(JourneyTestCase):
    with_keyring = True

    def text_of(self, selector):
        return self.app.execute("return document.querySelector(arguments[0])?.textContent ?? null;", selector)

    def add_expense(self, amount):
        self.click("[data-testid=add-transaction]")
        self.wait_shown("[data-testid=tx-dialog-add] [data-testid=tx-amount]", "the add dialog")
        self.app.execute(TYPE_INTO, "[data-testid=tx-amount]", amount)
        self.click("[data-testid=tx-submit]")
        self.wait_shown("[data-testid=tx-success]", "the success overlay")
        self.click("[data-testid=tx-success]")
        wait_for(lambda: not self.shown("[data-testid=tx-success]"), what="the overlay to close")

    def test_an_added_expense_survives_a_restart(self):
        self.sign_in("journey@example.test", "journey-password-long", "Journey")
        self.click("[data-testid=currency-continue]")
        wait_for(self.ready, timeout=30, what="the main shell")

        self.add_expense("1234,5")
        self.assertRegex(self.text_of("[data-testid=month-expense]"), r"^-1\s234,50 ₽$")

        user = json.loads(self.app.execute("return localStorage.getItem('zembra_auth_user');"))
        data_file = os.path.join(self.sandbox.app_data_folder, "profiles", f"user_{user['id']}", "zembra_data.json")

        def stored_amounts():
            with open(data_file) as source:
                return [record["amount"] for record in json.load(source)["transactions"]]
        wait_for(lambda: os.path.isfile(data_file) and stored_amounts() == [1234.5], what="the saved expense")

        self.app.close()
        type(self).app = self.start_app(self.sandbox)
        wait_for(self.ready, timeout=60, what="the main shell after the restart")
        self.wait_shown("[data-testid=home-transactions] [data-testid=tx-row]", "the expense's row")
        self.assertRegex(self.text_of("[data-testid=home-transactions] [data-testid=tx-row]"), r"1\s234,50 ₽")
        self.assertRegex(self.text_of("[data-testid=month-expense]"), r"^-1\s234,50 ₽$")
        self.assertEqual(stored_amounts(), [1234.5])

        # The journal is read apart once the start has settled and joins the page's document.
        with open(data_file) as source:
            stored_journal = [entry["id"] for entry in json.load(source)["activities"]]
        self.assertTrue(stored_journal)
        page_journal = f"return {PAGE_STORE}.getState().data.activities.map((entry) => entry.id);"
        wait_for(lambda: self.app.execute(page_journal) == stored_journal, what="the journal to join")
        self.add_expense("10")
        page_text = f"return JSON.stringify({PAGE_STORE}.getState().data, null, 2);"

        def file_is_the_page():
            with open(data_file, encoding="utf-8") as source:
                return source.read() == self.app.execute(page_text)
        wait_for(file_is_the_page, what="the file to be the page's document")
        self.assertEqual(stored_amounts(), [10, 1234.5])
        with open(data_file) as source:
            self.assertEqual([entry["id"] for entry in json.load(source)["activities"]][1:], stored_journal)


if __name__ == "__main__":
    unittest.main()
