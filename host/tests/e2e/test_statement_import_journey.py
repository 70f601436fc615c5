"""A bank statement brought in through the desktop's open dialog in the real window: an OFX file typed into
the dialog, read, previewed and imported; the lines reach the document on disk with their bank ids, and the
same file chosen again finds every line already here."""

import json
import os
import unittest

from harness import PAGE_STORE, JourneyTestCase, wait_for

ACCOUNT = "statement"
DOCUMENT = {
    "settings": {"initialBalance": 0, "currency": "EUR", "createdAt": "2026-11-01T00:00:00.000Z", "isCurrencyConfigured": True},
    "transactions": [], "categories": [], "goals": [], "activities": [],
}
# OFX 1.x as banks send it: an SGML header, value tags left unclosed.
STATEMENT = """OFXHEADER:100
DATA:OFXSGML
VERSION:102
SECURITY:NONE
ENCODING:USASCII
CHARSET:1252
COMPRESSION:NONE
OLDFILEUID:NONE
NEWFILEUID:NONE

<OFX>
<BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>EUR
<BANKTRANLIST><DTSTART>20261101<DTEND>20261130
<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20261105120000[+1:CET]<TRNAMT>-12.50<FITID>A-1001<NAME>Bakery<MEMO>Bread</STMTTRN>
<STMTTRN><TRNTYPE>CREDIT<DTPOSTED>20261106<TRNAMT>2500.00<FITID>A-1002<NAME>Salary</STMTTRN>
</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1>
</OFX>
"""


class StatementImportJourneyTests(JourneyTestCase):
    def folder(self):
        return os.path.join(self.sandbox.app_data_folder, "profiles", f"user_{ACCOUNT}")

    def stored_imports(self):
        with open(os.path.join(self.folder(), "zembra_data.json"), encoding="utf-8") as source:
            records = json.load(source)["transactions"]
        return sorted((record["amount"], record["type"], record.get("importId", "").split(":")[-1]) for record in records)

    def row_states(self):
        return self.app.execute("return [...document.querySelectorAll('[data-testid=import-row-state]')].map((cell) => cell.textContent);")

    def choose_statement(self, path):
        self.app.choose_in_file_dialog("[data-testid=operations-import]", path, saving=False)
        wait_for(lambda: len(self.row_states()) == 2, timeout=60, what="the statement's preview")

    def test_an_ofx_file_chosen_in_the_open_dialog_is_imported_once(self):
        os.makedirs(self.folder(), exist_ok=True)
        with open(os.path.join(self.folder(), "zembra_data.json"), "w", encoding="utf-8") as target:
            json.dump(DOCUMENT, target)
        user = json.dumps({"id": ACCOUNT, "email": "statement@example.test", "name": "Statement"})
        self.app.execute("localStorage.setItem('zembra_auth_user', arguments[0]);"
                         "localStorage.setItem('zembra_auth_remember_me', 'true');"
                         f"localStorage.setItem('zembra_currency_configured_{ACCOUNT}', 'true');"
                         "location.reload();", user)
        wait_for(self.ready, timeout=60, what="the main shell")
        self.app.execute(f"{PAGE_STORE}.getState().openDetail('operations');")
        self.wait_shown("[data-testid=operations-import]", "the operations screen")

        chosen = os.path.join(self.sandbox.root, "statements", "november.ofx")
        os.makedirs(os.path.dirname(chosen))
        with open(chosen, "w", encoding="ascii", newline="\r\n") as target:
            target.write(STATEMENT)

        self.choose_statement(chosen)
        self.assertIn("OFX", self.app.execute("return document.querySelector('[data-testid=import-format]').textContent;"))
        self.assertEqual(self.row_states(), ["New", "New"])
        self.click("[data-testid=import-submit]")
        self.wait_shown("[data-testid=import-summary]", "the import's summary")
        wait_for(lambda: self.stored_imports() == [(12.5, "expense", "A-1001"), (2500, "income", "A-1002")],
                 what="the imported lines on disk")
        self.click("[data-testid=import-done]")
        wait_for(lambda: not self.app.execute("return !!document.querySelector('[data-testid=statement-import]');"),
                 what="the import to close")

        self.choose_statement(chosen)
        self.assertEqual(self.row_states(), ["Already here", "Already here"])


if __name__ == "__main__":
    unittest.main()
