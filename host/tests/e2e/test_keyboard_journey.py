"""The keyboard in the real window: each detail screen takes focus as it opens and gives it back
to the control that opened it; a delete confirmation starts on Cancel, Escape and Enter there keep
the record and only Enter on Delete removes it; and the add dialog's date strip draws every day
that fits in it."""

import unittest

from harness import PAGE_STORE, JourneyTestCase, wait_for

ENTER, ESCAPE, TAB, DELETE = "\ue007", "\ue00c", "\ue004", "\ue017"

FOCUSED_TEST_ID = "return document.activeElement?.getAttribute('data-testid') ?? null;"
FOCUS_INSIDE = "return !!document.querySelector(arguments[0])?.contains(document.activeElement);"


class KeyboardJourneyTests(JourneyTestCase):
    with_keyring = True
    signed_in = False

    def setUp(self):
        if not type(self).signed_in:
            self.sign_in("keys@example.test", "keys-password-long", "Keys")
            self.click("[data-testid=currency-continue]")
            wait_for(self.ready, timeout=60, what="the main shell")
            type(self).signed_in = True

    def press(self, *keys):
        actions = [step for key in keys for step in ({"type": "keyDown", "value": key}, {"type": "keyUp", "value": key})]
        self.app.session.actions([{"type": "key", "id": "keyboard", "actions": actions}])

    def focus(self, selector):
        self.wait_shown(selector, selector)
        self.app.execute("document.querySelector(arguments[0]).focus();", selector)
        wait_for(lambda: self.app.execute("return document.activeElement === document.querySelector(arguments[0]);", selector),
                 what=f"{selector} to take focus")

    def focused(self):
        return self.app.execute(FOCUSED_TEST_ID)

    def transaction_count(self):
        return self.app.execute(f"return {PAGE_STORE}.getState().data.transactions.length;")

    def test_detail_screens_take_focus_and_give_it_back(self):
        for screen, opener in (("operations", "home-transactions-details"), ("categories", "home-categories-details"),
                               ("goals", "home-goals-details"), ("planning", "home-planning-details")):
            with self.subTest(screen=screen):
                self.focus(f"[data-testid={opener}]")
                self.press(ENTER)
                self.wait_shown(f"[data-testid=detail-{screen}].open", f"the {screen} screen")
                wait_for(lambda: self.app.execute(FOCUS_INSIDE, f"[data-testid=detail-{screen}]"),
                         what=f"focus inside the {screen} screen")
                self.press(ESCAPE)
                wait_for(lambda: not self.shown(f"[data-testid=detail-{screen}].open"), what=f"the {screen} screen to close")
                wait_for(lambda: self.focused() == opener, what=f"focus back on {opener}")

    def test_delete_confirmation_answered_by_keyboard(self):
        added = self.app.session.execute_async(
            f"const done = arguments[arguments.length - 1]; const state = {PAGE_STORE}.getState();"
            "state.addTransaction({ type: 'income', amount: 40, date: state.selectedMonthStr + '-01', description: 'Gift' })"
            ".then(() => done(true), (error) => done(String(error)));")
        self.assertIs(added, True)
        before = self.transaction_count()
        row = "[data-testid=home-transactions] [data-testid=tx-row]"

        def ask():
            self.focus(row)
            self.press(DELETE)
            wait_for(lambda: self.focused() == "confirm-cancel", what="focus on Cancel")

        def answered():
            wait_for(lambda: not self.shown("[data-testid=confirm-cancel]"), what="the confirmation to close")

        for answer in ((ENTER,), (ESCAPE,)):
            ask()
            self.press(*answer)
            answered()
            self.assertEqual(self.transaction_count(), before)
        ask()
        self.press(TAB)
        wait_for(lambda: self.focused() == "confirm-accept", what="focus on Delete")
        self.press(ENTER)
        answered()
        wait_for(lambda: self.transaction_count() == before - 1, what="the record to be deleted")

    def test_the_date_strip_draws_every_day_that_fits(self):
        self.click("[data-testid=add-transaction]")
        self.wait_shown("[data-testid=tx-dialog-add] .date-picker-col.active", "the date strip")

        def days_in_view():
            return self.app.execute("""
                const columns = [...document.querySelectorAll('[data-testid=tx-dialog-add] .date-picker-col')];
                const strip = columns[0].parentElement.getBoundingClientRect();
                return columns.filter((column) => {
                  const box = column.getBoundingClientRect();
                  return box.left >= strip.left - 1 && box.right <= strip.right + 1;
                }).map((column) => getComputedStyle(column).opacity);""")
        # Each column fades in; once settled, every one within the strip is drawn.
        shown = wait_for(lambda: (lambda days: days if days and all(opacity == "1" for opacity in days) else None)(days_in_view()),
                         what="every day in the strip to be drawn")
        self.assertEqual(len(shown), 7)
        self.press(ESCAPE)
        wait_for(lambda: not self.shown("[data-testid=tx-dialog-add]"), what="the add dialog to close")


if __name__ == "__main__":
    unittest.main()
