"""A category with a monthly limit made in the real window: signed in through the
built-in service, the limit shows on the categories screen once spending passes
it, and the category is in zembra_data.json on disk."""

import json
import os
import unittest

from harness import PAGE_STORE as STORE, JourneyTestCase, wait_for


class BudgetingJourneyTests(JourneyTestCase):
    def type_into(self, selector, text):
        wait_for(lambda: self.shown(selector), what=selector)
        self.app.session.type_text(self.app.session.find(selector), text)

    def open_main_shell(self):
        self.sign_in("budget@example.test", "budget-pass-long", "Budget")
        self.click("[data-testid=currency-USD]")
        self.click("[data-testid=currency-continue]")
        wait_for(self.ready, timeout=60, what="the main shell")

    def test_category_limit_journey(self):
        self.open_main_shell()
        self.click("[data-testid=home-categories-details]")
        self.click("[data-testid=categories-add]")
        wait_for(lambda: not self.shown("[data-testid=category-editor] .modal-loading-overlay"), what="the editor")
        self.type_into("[data-testid=category-name]", "Groceries")
        self.type_into("[data-testid=category-limit]", "100")
        self.click("[data-testid=category-submit]")
        wait_for(lambda: not self.shown("[data-testid=category-editor]"), what="the editor to close")

        user_id = self.app.execute("return JSON.parse(localStorage.getItem('zembra_auth_user') || sessionStorage.getItem('zembra_auth_user')).id;")
        category_id = self.app.execute(f"return {STORE}.getState().data.categories.find((c) => c.name === 'Groceries').id;")
        added = self.app.session.execute_async(
            f"const done = arguments[arguments.length - 1]; const state = {STORE}.getState();"
            "state.addTransaction({ type: 'expense', amount: 150, categoryId: arguments[0], date: state.selectedMonthStr + '-01',"
            " description: '' }).then(() => done(true), (error) => done(String(error)));", category_id)
        self.assertIs(added, True)
        wait_for(lambda: self.app.execute(
            "const row = [...document.querySelectorAll('[data-testid=category-row]')].find((r) => r.textContent.includes('Groceries'));"
            "return !!row && row.dataset.over === 'true' && row.textContent.includes('150%');"), what="the row over its limit")

        path = os.path.join(self.sandbox.app_data_folder, "profiles", f"user_{user_id}", "zembra_data.json")

        def stored_category():
            if not os.path.exists(path):
                return None
            with open(path) as source:
                return next((c for c in json.load(source)["categories"] if c["name"] == "Groceries"), None)
        category = wait_for(stored_category, what="the category on disk")
        self.assertEqual((category["type"], category["monthlyLimit"]), ("expense", 100))


if __name__ == "__main__":
    unittest.main()
