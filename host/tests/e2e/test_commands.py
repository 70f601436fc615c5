"""Every host command through the real bridge: results, rejection texts and the
files each one leaves."""

import json
import os
import re
import subprocess
import threading
import unittest

from harness import AppTestCase, Rejected, WebDriverError, wait_for


class CommandTests(AppTestCase):
    def config_file(self):
        return os.path.join(self.sandbox.app_config_folder, "bootstrap_config.json")

    def data_folder(self, name):
        return os.path.join(self.sandbox.app_data_folder, "profiles", name)

    def test_01_get_app_config_on_a_clean_machine(self):
        config = self.app.invoke("get_app_config")
        self.assertEqual(list(config), ["data_dir", "is_initialized", "profiles", "lastActiveProfileId", "theme",
                                        "language"])
        self.assertEqual(config["is_initialized"], False)
        self.assertTrue(os.path.isdir(self.sandbox.app_config_folder))
        self.assertFalse(os.path.exists(self.config_file()))

    def test_02_save_app_config_writes_the_file_and_drops_unknown_keys(self):
        record = {"data_dir": None, "is_initialized": False, "profiles": None, "lastActiveProfileId": None,
                  "theme": "ocean", "language": "en", "font": "mono"}
        self.assertIs(self.app.invoke("save_app_config", {"config": record}), True)
        with open(self.config_file()) as source:
            text = source.read()
        self.assertTrue(text.startswith("{\n  \"data_dir\": null,"))
        self.assertFalse(text.endswith("\n"))
        read_back = self.app.invoke("get_app_config")
        self.assertEqual(read_back["theme"], "ocean")
        self.assertNotIn("font", read_back)

    def test_03_load_creates_a_first_document(self):
        text = self.app.invoke("load_zembra_data", {"dataDir": "user_e2e"})
        document = json.loads(text)
        self.assertEqual(list(document), ["activities", "categories", "goals", "settings", "transactions"])
        self.assertEqual(document["settings"]["currency"], "RUB")
        with open(os.path.join(self.data_folder("user_e2e"), "zembra_data.json")) as source:
            self.assertEqual(source.read(), text)
        self.assertEqual(self.app.invoke("load_zembra_data", {"dataDir": "user_e2e"}), text)

    def test_04_save_twice_keeps_the_previous_version_as_bak(self):
        folder = self.data_folder("user_saves")
        self.assertIs(self.app.invoke("save_zembra_data", {"data": "{\"v\": 1}", "dataDir": "user_saves"}), True)
        self.assertFalse(os.path.exists(os.path.join(folder, "zembra_data.json.bak")))
        self.assertIs(self.app.invoke("save_zembra_data", {"data": "{\"v\": 2}", "dataDir": "user_saves"}), True)
        with open(os.path.join(folder, "zembra_data.json")) as current, \
                open(os.path.join(folder, "zembra_data.json.bak")) as backup:
            self.assertEqual((current.read(), backup.read()), ("{\"v\": 2}", "{\"v\": 1}"))
        self.assertEqual(sorted(os.listdir(folder)), ["zembra_data.json", "zembra_data.json.bak"])

    def test_05_init_storage_writes_the_document_and_the_config(self):
        self.assertIs(self.app.invoke("init_storage", {"dataDir": "user_init", "initialBalance": 250}), True)
        with open(os.path.join(self.data_folder("user_init"), "zembra_data.json")) as source:
            self.assertIn("\"initialBalance\":250.0", source.read())
        config = self.app.invoke("get_app_config")
        self.assertEqual((config["data_dir"], config["is_initialized"]), ("user_init", True))

    def test_06_undecodable_arguments_are_rejected_and_write_nothing(self):
        cases = [
            ("init_storage", {"dataDir": "user_bad", "initialBalance": "250"}, "initialBalance"),
            ("init_storage", {"initialBalance": 1}, "dataDir"),
            ("save_zembra_data", {"dataDir": "user_bad"}, "data"),
            ("save_zembra_data", {"data": 5, "dataDir": "user_bad"}, "data"),
            ("save_app_config", {"config": {"theme": "x"}}, "config"),
            ("set_secret", {"name": "token"}, "value"),
            ("open_url", {"url": ["https://example.com"]}, "url"),
        ]
        for command, args, key in cases:
            with self.subTest(command=command, key=key):
                with self.assertRaises(Rejected) as caught:
                    self.app.invoke(command, args)
                self.assertIn(f'"{command}"', caught.exception.text)
                self.assertIn(f'"{key}"', caught.exception.text)
        self.assertFalse(os.path.exists(self.data_folder("user_bad")))

    def test_07_unknown_command_is_rejected(self):
        self.assertRejected('Unknown command: "drop_everything"', "drop_everything")

    def test_08_call_that_cannot_be_serialised_settles(self):
        outcome = self.app.session.execute_async("""
            const done = arguments[arguments.length - 1];
            const cyclic = {}; cyclic.self = cyclic;
            window.zembraHost.invoke("save_zembra_data", cyclic).then(
              () => done("resolved"), (error) => done(typeof error));""")
        self.assertEqual(outcome, "string")

    def test_09_window_state_commands(self):
        self.assertIs(self.app.invoke("window_is_maximized"), False)
        self.assertIsNone(self.app.invoke("window_minimize"))
        # With no window manager nothing maximises the window, so each toggle
        # reads "not maximised" and asks for it; the size never changes.
        self.assertIs(self.app.invoke("window_toggle_maximize"), True)
        self.assertEqual(self.app.window_geometry()[2:], (550, 800))

    def test_10_drag_without_a_held_button_is_refused(self):
        with self.assertRaises(Rejected) as caught:
            self.app.invoke("window_start_dragging")
        self.assertTrue(caught.exception.text)

    def test_11_select_folder_cancelled_answers_null(self):
        answer = {}
        caller = threading.Thread(target=lambda: answer.update(value=self.app.invoke("select_folder")))
        caller.start()
        picker = wait_for(lambda: self.find_window("Выберите папку для хранения данных Zembra"),
                          what="the folder picker")
        self.app.xdotool("windowfocus", "--sync", picker)
        self.app.xdotool("key", "Escape")
        caller.join(timeout=30)
        self.assertEqual(answer.get("value", "no answer"), None)

    def find_window(self, title):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", re.escape(title)],
                               env=self.app.env, capture_output=True, text=True).stdout.split()
        return found[0] if found else None

    def test_12_documents_route_serves_the_document_as_raw_bytes(self):
        text = self.app.invoke("load_zembra_data", {"dataDir": "user route"})
        fetch = """
          const [address, done] = arguments;
          fetch(address).then(async (response) => done({
              status: response.status, type: response.headers.get("content-type"),
              place: response.headers.get("x-zembra-place"), folder: response.headers.get("x-zembra-folder"),
              body: await response.text() }),
            (error) => done({ error: String(error) }));
        """
        served = self.app.session.execute_async(fetch, "zembra://app/documents?dataDir=user%20route")
        # The page takes only a JSON answer for a document (anything else sends it to the bridge command),
        # and only parses it: it comes without the spaces between tokens.
        body = served.pop("body")
        self.assertEqual(served, {"status": 200, "type": "application/json", "place": None, "folder": None})
        self.assertEqual(json.loads(body), json.loads(text))
        # A document laid out as the page writes it can be read without its journal, then the journal alone.
        document = {"settings": {"currency": "EUR"}, "activities": [{"id": "act-1", "title": "Расход"}], "goals": []}
        canonical = json.dumps(document, indent=2, ensure_ascii=False)
        self.assertTrue(self.app.invoke("save_zembra_data", {"data": canonical, "dataDir": "user route"}))
        without = self.app.session.execute_async(fetch, "zembra://app/documents?dataDir=user%20route&without=activities")
        self.assertEqual((without["status"], without["place"]), (200, "1"))
        self.assertEqual(without["body"], '{"settings":{"currency":"EUR"},"goals":[]}')
        only = self.app.session.execute_async(fetch, "zembra://app/documents?dataDir=user%20route&only=activities")
        self.assertEqual(json.loads(only["body"]), {"activities": document["activities"]})
        # Asked for before the page knows its account: the folder loaded last, named (percent-encoded).
        early = self.app.session.execute_async(fetch, "zembra://app/documents?lastOpened=1&without=activities")
        self.assertEqual((early["status"], early["place"], early["folder"]), (200, "1", "user%20route"))
        self.assertEqual(early["body"], without["body"])
        refused = self.app.session.execute_async(fetch, "zembra://app/documents?dataDir=..")
        self.assertEqual((refused["status"], refused["type"]), (404, "application/json"))
        failure = json.loads(refused["body"])
        self.assertEqual(failure["code"], "refused", refused)
        self.assertTrue(failure["message"].startswith("Refused data folder name \"..\""), refused)

    def test_13_documents_route_takes_a_whole_document_as_a_put_body(self):
        folder = self.data_folder("user put")
        put = """
          const [address, template, method, padding, done] = arguments;
          const body = template.replace("PAD", "x".repeat(padding));
          fetch(address, { method, body }).then(async (response) => done({ status: response.status, body: await response.text() }),
            (error) => done({ error: String(error) }));
        """
        address = "zembra://app/documents?dataDir=user%20put"
        # Large enough to be read in many pieces, with text that must arrive byte for byte.
        padding = 24 << 20
        template = json.dumps({"v": 1, "note": "Зарплата 💸 \"quoted\"", "pad": "PAD"}, ensure_ascii=False)
        first = template.replace("PAD", "x" * padding)
        self.assertEqual(self.app.session.execute_async(put, address, template, "PUT", padding),
                         {"status": 200, "body": "true"})
        self.assertEqual(self.app.session.execute_async(put, address, "{\"v\": 2}", "PUT", 0),
                         {"status": 200, "body": "true"})
        with open(os.path.join(folder, "zembra_data.json"), encoding="utf-8") as current, \
                open(os.path.join(folder, "zembra_data.json.bak"), encoding="utf-8") as backup:
            self.assertEqual((current.read(), backup.read() == first), ("{\"v\": 2}", True))
        # The model was replaced too: a read answers the new text.
        self.assertEqual(self.app.invoke("load_zembra_data", {"dataDir": "user put"}), "{\"v\": 2}")
        answer = self.app.session.execute_async(put, "zembra://app/documents?dataDir=..", "{}", "PUT", 0)
        self.assertEqual((answer["status"], json.loads(answer["body"])["code"]), (404, "refused"), answer)
        answer = self.app.session.execute_async(put, address, "{}", "DELETE", 0)
        self.assertEqual(answer["status"], 405, answer)
        self.assertTrue(answer["body"].startswith("Refused request"), answer)
        with open(os.path.join(folder, "zembra_data.json"), encoding="utf-8") as current:
            self.assertEqual(current.read(), "{\"v\": 2}")

    def test_99_window_close_ends_the_program(self):
        pid = self.app.pid
        try:
            self.assertIsNone(self.app.invoke("window_close"))
        except WebDriverError:
            pass  # the page went away with the window before its answer came back
        wait_for(lambda: self.app.driver_child_ended(pid), what="the program to end")


if __name__ == "__main__":
    unittest.main()
