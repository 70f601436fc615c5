"""Every acknowledged document change survives kill -9 of the host: a page
streams apply_document_changes while the host is killed at random moments;
after each restart the document holds every change the page saw
acknowledged, and the document and its backup parse."""

import fcntl
import json
import os
import random
import signal
import time
import unittest

from harness import AppTestCase, HostApp, stop, wait_for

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


class DocumentCrashTests(AppTestCase):
    def folder(self):
        return os.path.join(self.sandbox.app_data_folder, "profiles", FOLDER)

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


if __name__ == "__main__":
    unittest.main()
