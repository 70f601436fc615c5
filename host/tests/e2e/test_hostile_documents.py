"""Hostile account documents placed in the signed-in account's folder before a start. For each: start,
attempt two changes, restart. The original bytes must still exist afterwards, the page must show its
documented state (the document's trouble, or the account for a journal it can do without), and no change
may be reported as saved that was not."""

import glob
import json
import os
import unittest

from harness import PAGE_STORE, JourneyTestCase, Rejected, wait_for

SOUND = json.dumps({"settings": {"initialBalance": 0, "currency": "EUR", "isCurrencyConfigured": True},
                    "transactions": [], "categories": [], "goals": [], "activities": []}, indent=2)


def nested(depth):
    return '{"settings":{"currency":"EUR"},"transactions":[{"id":"tx-1","note":' + "[" * depth + "]" * depth + "}]}"


MASK = (1 << 64) - 1
K1, K2 = 0x9E3779B97F4A7C15, 0xC2B2AE3D27D4EB4F


def digest(data):
    """The host's digest of a text, so a journal entry here is one the host would have written."""
    hash_ = K1 ^ ((len(data) * K2) & MASK)
    whole = len(data) - len(data) % 8
    for at in range(0, whole, 8):
        hash_ ^= (int.from_bytes(data[at:at + 8], "little") * K2) & MASK
        hash_ = ((((hash_ << 31) | (hash_ >> 33)) & MASK) * K1) & MASK
    hash_ ^= (int.from_bytes(data[whole:], "little") * K2) & MASK
    for multiplier in (0xFF51AFD7ED558CCD, 0xC4CEB9FE1A85EC53):
        hash_ ^= hash_ >> 33
        hash_ = (hash_ * multiplier) & MASK
    return hash_ ^ (hash_ >> 33)


def journal_entry_of_another_document():
    """A complete, sound entry written for another version of the document than the one beside it."""
    payload = b'[{"list":"transactions","remove":[],"put":[{"id":"tx-x","index":0,"text":"{}"}]}]'
    other = SOUND.replace("EUR", "USD").encode()
    return b"zembra-journal %016x %d %016x\n" % (digest(other), len(payload), digest(payload)) + payload + b"\n"


# name, document bytes, journal bytes (None: none), the reason the page shows (None: the account shows)
ROWS = [
    ("empty", b"", None, "not_object"),
    ("invalid UTF-8", b'{"settings": {"currency": "\xff\xfe"}}', None, "not_utf8"),
    ("a NaN literal", b'{"settings": {"initialBalance": NaN}}', None, "not_json"),
    ("an array", b'[{"settings": {}}]', None, "not_object"),
    ("an object without the collections", b'{"hello": "world"}', None, "no_settings"),
    ("a 200 MB string", b'"' + b"x" * (200 << 20) + b'"', None, "not_object"),
    ("deep nesting", nested(100000).encode(), None, "too_deep"),
    ("an amount of 1e400", b'{"settings":{"currency":"EUR"},"transactions":[{"id":"tx-1","amount":1e400}]}', None,
     "number_out_of_range"),
    ("a journal cut mid-entry", SOUND.encode(), b"zembra-journal 12 40 00", None),
    ("a journal of another document", SOUND.encode(), journal_entry_of_another_document(), None),
]

ATTEMPT_CHANGE = "const store = " + PAGE_STORE + """;
const done = arguments[arguments.length - 1];
store.getState().addTransaction({ type: "expense", amount: 5, date: "2026-12-01", description: "" })
  .then(() => done("saved"), () => done("refused"));
"""


class HostileDocumentTests(JourneyTestCase):
    USER = {"id": "hostile", "email": "hostile@example.test", "name": "Hostile"}

    def folder(self):
        return os.path.join(self.sandbox.app_data_folder, "profiles", f"user_{self.USER['id']}")

    def restart(self):
        self.app.close()
        type(self).app = self.start_app(self.sandbox)

    def kept_bytes(self, folder):
        """Every file in the folder that holds bytes of its own: the document, its copies, the journal's."""
        found = {}
        for path in glob.glob(os.path.join(folder, "zembra_data*")):
            with open(path, "rb") as source:
                found[os.path.basename(path)] = source.read()
        return found

    def shown_state(self):
        if self.shown("[data-testid=document-trouble]"):
            return "trouble"
        return "account" if self.ready() else None

    def test_hostile_documents_keep_their_bytes_and_show_their_state(self):
        # The account a start opens is the one the page remembers; no service is needed to open its folder.
        self.app.execute("localStorage.setItem('zembra_auth_user', JSON.stringify(arguments[0]));", self.USER)
        folder = self.folder()
        os.makedirs(folder, exist_ok=True)
        for name, document, journal, reason in ROWS:
            with self.subTest(name):
                self.app.close()
                for path in glob.glob(os.path.join(folder, "zembra_data*")):
                    os.remove(path)
                with open(os.path.join(folder, "zembra_data.json"), "wb") as target:
                    target.write(document)
                if journal is not None:
                    with open(os.path.join(folder, "zembra_data.journal"), "wb") as target:
                        target.write(journal)
                type(self).app = self.start_app(self.sandbox)
                expected = "trouble" if reason else "account"
                for run in range(2):
                    wait_for(self.shown_state, timeout=90, what=f"the page's state for {name}")
                    self.assertEqual(self.shown_state(), expected)
                    if reason:
                        self.assert_trouble_shown(reason)
                        outcomes = [self.app.session.execute_async(ATTEMPT_CHANGE) for _ in range(2)]
                        self.assertEqual(outcomes, ["refused", "refused"])
                        with self.assertRaises(Rejected):
                            self.app.invoke("apply_document_changes", {"dataDir": os.path.basename(folder), "changes": []})
                    else:
                        outcomes = [self.app.session.execute_async(ATTEMPT_CHANGE) for _ in range(2)]
                        self.assertEqual(outcomes, ["saved", "saved"])
                    kept = self.kept_bytes(folder)
                    # The original bytes: in place (and copied beside) for a document, copied beside for a journal.
                    original = document if reason else journal
                    self.assertIn(original, [bytes_ for file, bytes_ in kept.items() if "kept" in file], sorted(kept))
                    if reason:
                        self.assertEqual(kept["zembra_data.json"], document)
                        self.assertNotIn("zembra_data.json.bak", kept)
                    if run == 0:
                        self.restart()

    def assert_trouble_shown(self, reason):
        texts = self.app.execute("""
            const card = document.querySelector('[data-testid=document-trouble]');
            return { text: card.textContent, copy: card.querySelector('[data-testid=document-trouble-copy]').textContent };
        """)
        trouble = self.app.execute("return " + PAGE_STORE + ".getState().documentTrouble;")
        self.assertEqual(trouble["reason"], reason)
        self.assertIsNotNone(trouble["copy"])
        self.assertEqual(texts["copy"], trouble["copy"])
        self.assertIn(trouble["file"], texts["text"])
        self.assertTrue(self.shown("[data-testid=document-trouble-retry]"))
        self.assertTrue(self.shown("[data-testid=document-trouble-start-empty]"))


if __name__ == "__main__":
    unittest.main()
