"""One person's money in the real window: sign in through the built-in service, add an
expense through the add dialog, restart the program, and find it on screen and on disk."""

import html
import json
import os
import re
import unittest
import urllib.parse
import urllib.request

from harness import AppTestCase, WebDriverError, wait_for

LOGIN_PATH = "/api/auth/google/login"

TYPE_INTO = """
const [selector, text] = arguments;
const input = document.querySelector(selector);
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, text);
input.dispatchEvent(new Event("input", { bubbles: true }));
"""


class MoneyJourneyTests(AppTestCase):
    with_keyring = True

    def shown(self, selector):
        return self.app.execute("return !!document.querySelector(arguments[0]);", selector)

    def wait_shown(self, selector, what):
        wait_for(lambda: self.shown(selector), timeout=30, what=what)

    def click(self, selector):
        """A real pointer click, once nothing (a toast, a fading screen) covers the element."""
        self.wait_shown(selector, selector)

        def clicked():
            try:
                self.app.session.click(self.app.session.find(selector))
                return True
            except WebDriverError as error:
                if error.error != "element click intercepted":
                    raise
                return False
        wait_for(clicked, timeout=20, interval=0.25, what=f"{selector} to take a click")

    def text_of(self, selector):
        return self.app.execute("return document.querySelector(arguments[0])?.textContent ?? null;", selector)

    def ready(self):
        return self.shown("[data-testid=main-shell]") and not self.shown("[data-testid=loading-screen]")

    def sign_in(self):
        self.wait_shown("[data-testid=sign-in-button]", "the sign-in view")
        before = len(self.sandbox.recorder.addresses())
        self.click("[data-testid=sign-in-button]")
        login = wait_for(lambda: next((address for address in self.sandbox.recorder.addresses()[before:]
                                       if LOGIN_PATH in address), None), what="the sign-in page to be opened")
        # What a browser does with the opened address: load the form, then send it back with its hidden fields.
        with urllib.request.urlopen(login, timeout=10) as page:
            hidden = dict(re.findall(r'<input type="hidden" name="([^"]+)" value="([^"]*)"', page.read().decode()))
        fields = {name: html.unescape(value) for name, value in hidden.items()}
        fields.update(email="journey@example.test", password="journey-password-long", name="Journey", action="register")
        endpoint = urllib.parse.urljoin(login, LOGIN_PATH)
        request = urllib.request.Request(endpoint, data=urllib.parse.urlencode(fields).encode())
        with urllib.request.urlopen(request, timeout=10) as answer:
            self.assertEqual(answer.status, 200)

    def test_an_added_expense_survives_a_restart(self):
        self.sign_in()
        self.click("[data-testid=currency-continue]")
        wait_for(self.ready, timeout=30, what="the main shell")

        self.click("[data-testid=add-transaction]")
        self.wait_shown("[data-testid=tx-dialog-add] [data-testid=tx-amount]", "the add dialog")
        self.app.execute(TYPE_INTO, "[data-testid=tx-amount]", "1234,5")
        self.click("[data-testid=tx-submit]")
        self.wait_shown("[data-testid=tx-success]", "the success overlay")
        self.click("[data-testid=tx-success]")
        wait_for(lambda: not self.shown("[data-testid=tx-success]"), what="the overlay to close")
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


if __name__ == "__main__":
    unittest.main()
