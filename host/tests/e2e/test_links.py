"""Links and the URL opener: web, mail and phone addresses go to the system's
default handler (a recorder here); the web view never leaves the app."""

import os
import unittest

from harness import AppTestCase, Rejected, wait_for
from webdriver import WebDriverError

PAGE = "zembra://app/"
# Every open is followed by this one, so once it is recorded, every earlier
# click has been decided.
SENTINEL = "https://example.org/sentinel"

ADD_LINK = """
const [href, target] = arguments;
document.getElementById("e2e-link")?.remove();
const link = document.createElement("a");
link.id = "e2e-link";
link.href = href;
if (target) link.target = target;
link.textContent = "link under test";
link.style.cssText = "position:fixed;left:20px;top:300px;z-index:2147483647;font-size:24px;background:#fff";
document.body.append(link);
"""


class LinkTests(AppTestCase):
    def setUp(self):
        if self.app.session.url() != PAGE:
            self.app.session.navigate(PAGE)
        self.app.execute("window.__e2eRan = false;")

    def click_link(self, href, target=None, modifier=None):
        self.app.execute(ADD_LINK, href, target)
        element = self.app.session.find("#e2e-link")
        if modifier is None:
            self.app.session.click(element)
            return
        origin = {"element-6066-11e4-a52e-4f735466cecf": element}
        self.app.session.actions([
            {"type": "key", "id": "keyboard", "actions": [{"type": "keyDown", "value": modifier}]},
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
                {"type": "pointerMove", "origin": origin, "x": 0, "y": 0},
                {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]},
        ])

    def opened_after(self, clicks):
        """Addresses recorded for `clicks`, each a (href, target, modifier)."""
        before = len(self.sandbox.recorder.addresses())
        for click in clicks:
            self.click_link(*click)
        self.click_link(SENTINEL, "_blank")
        return self.sandbox.recorder.wait_for(SENTINEL, before)[:-1]

    def test_external_schemes_open_with_the_system_handler(self):
        control, shift = "\ue009", "\ue008"
        cases = [
            ("https://example.com/blank", "_blank", None),
            ("http://example.com/plain", None, None),
            ("https://example.com/ctrl", None, control),
            ("https://example.com/shift", None, shift),
            ("mailto:someone@example.com", "_blank", None),
            ("mailto:plain@example.com", None, None),
            ("tel:+15550100", "_blank", None),
        ]
        for href, target, modifier in cases:
            with self.subTest(href=href):
                self.assertEqual(self.opened_after([(href, target, modifier)]), [href])
                self.assertEqual(self.app.session.url(), PAGE)

    def test_other_schemes_are_neither_opened_nor_followed(self):
        secret_file = os.path.join(self.sandbox.root, "secret.txt")
        with open(secret_file, "w") as out:
            out.write("local file")
        cases = [
            (f"file://{secret_file}", None),
            (f"file://{secret_file}", "_blank"),
            ("ftp://example.com/file", "_blank"),
            ("zembra://app/elsewhere", "_blank"),
        ]
        for href, target in cases:
            with self.subTest(href=href, target=target):
                self.assertEqual(self.opened_after([(href, target, None)]), [])
                self.assertEqual(self.app.session.url(), PAGE)

    def test_javascript_link_does_not_leave_the_page(self):
        self.assertEqual(self.opened_after([("javascript:window.__e2eRan = true; void 0", None, None)]), [])
        self.assertEqual(self.app.session.url(), PAGE)
        self.assertTrue(self.app.execute("return !!window.zembraHost;"))

    def test_internal_link_stays_inside(self):
        before = len(self.sandbox.recorder.addresses())
        self.click_link("/e2e-inner")
        wait_for(self.inner_page_is_ready, what="the internal page")
        self.click_link(SENTINEL, "_blank")
        self.assertEqual(self.sandbox.recorder.wait_for(SENTINEL, before)[:-1], [])

    def inner_page_is_ready(self):
        # The click navigates: until the new document has loaded, scripts may run
        # in the old one or fail outright.
        try:
            return self.app.session.url() == "zembra://app/e2e-inner" and self.app.execute(
                "return document.readyState === 'complete' && !!window.zembraHost;")
        except WebDriverError:
            return False

    def test_window_open_on_a_click_goes_to_the_system_handler(self):
        before = len(self.sandbox.recorder.addresses())
        self.app.execute(ADD_LINK, "#", None)
        self.app.execute("""document.getElementById("e2e-link").onclick = (event) => {
            event.preventDefault(); window.open("https://example.com/popup"); };""")
        self.app.session.click(self.app.session.find("#e2e-link"))
        self.click_link(SENTINEL, "_blank")
        self.assertEqual(self.sandbox.recorder.wait_for(SENTINEL, before)[:-1], ["https://example.com/popup"])

    def test_open_url_command(self):
        before = len(self.sandbox.recorder.addresses())
        for address in ("https://example.com/opened", "tel:+15550101"):
            self.assertIsNone(self.app.invoke("open_url", {"url": address}))
        for address, scheme in (("file:///etc/passwd", "file"), ("javascript:alert(1)", "javascript"),
                                ("zembra://app/", "zembra")):
            with self.subTest(address=address):
                with self.assertRaises(Rejected) as caught:
                    self.app.invoke("open_url", {"url": address})
                self.assertEqual(caught.exception.text, f"Refused to open address: {scheme}")
        self.click_link(SENTINEL, "_blank")
        self.assertEqual(self.sandbox.recorder.wait_for(SENTINEL, before)[:-1],
                         ["https://example.com/opened", "tel:+15550101"])


if __name__ == "__main__":
    unittest.main()
