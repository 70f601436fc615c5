"""A change the page saw acknowledged is in zembra_data.json itself, not only in
the journal, once the host has ended on a termination signal sent right after
the change, well before the whole write would have followed on its own."""

import json
import os
import signal
import unittest

from harness import AppTestCase, stop, wait_for

FOLDER = "flush"
CHANGE = [{"list": "transactions",
           "put": [{"id": "t1", "index": 0, "text": "{\n      \"id\": \"t1\",\n      \"note\": \"Кофе\"\n    }"}]}]


class DocumentFlushTests(AppTestCase):
    def read(self, name):
        path = os.path.join(self.sandbox.app_data_folder, "profiles", FOLDER, name)
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8") as source:
            return source.read()

    def test_termination_writes_the_whole_document_and_empties_the_journal(self):
        app = self.app
        app.invoke("load_zembra_data", {"dataDir": FOLDER})
        self.assertIs(app.invoke("save_zembra_data", {"data": "{\n  \"transactions\": []\n}", "dataDir": FOLDER}), True)
        pid = app.pid
        self.assertIs(app.invoke("apply_document_changes", {"dataDir": FOLDER, "changes": CHANGE}), True)
        os.kill(pid, signal.SIGTERM)
        wait_for(lambda: app.driver_child_ended(pid), timeout=20, what="the app to end on SIGTERM")
        stop(app.driver)
        app.close = lambda: None  # nothing left to close

        document = json.loads(self.read("zembra_data.json"))
        self.assertEqual(document["transactions"], [{"id": "t1", "note": "Кофе"}])
        self.assertIn(self.read("zembra_data.journal"), ("", None))
        self.assertEqual(json.loads(self.read("zembra_data.json.bak")), {"transactions": []})


if __name__ == "__main__":
    unittest.main()
