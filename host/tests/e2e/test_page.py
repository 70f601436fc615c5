"""The page's side of the host: the injected interface and its config, data
crossing the bridge as data only, downloads, and Web Storage across starts."""

import os
import unittest

from harness import AppTestCase, wait_for

def read_text(path):
    with open(path) as source:
        return source.read()


HOSTILE = "\"'</script><script>window.__pwned = 1</script>`${window.__pwned = 2}`\\'); window.__pwned = 3; //\u2028"
SERVICE_URL = "http://127.0.0.1:9"


class PageTests(AppTestCase):
    @classmethod
    def start_app(cls, sandbox, extra_env=None):
        env = {"ZEMBRA_SERVICE_URL": SERVICE_URL + "/", "ZEMBRA_WEBSITE_URL": HOSTILE}
        return super().start_app(sandbox, dict(env, **(extra_env or {})))

    def test_config_is_injected_as_data(self):
        config = self.app.execute("return window.zembraHost.config;")
        self.assertEqual(config, {"serviceUrl": SERVICE_URL, "websiteUrl": HOSTILE, "version": "0.12.0"})
        self.assertIsNone(self.app.execute("return window.__pwned ?? null;"))

    def test_host_interface_cannot_be_replaced(self):
        replaced = self.app.execute("""
            try { window.zembraHost = null; window.zembraHost.config.serviceUrl = "x"; } catch (e) {}
            return window.zembraHost !== null && window.zembraHost.config.serviceUrl;""")
        self.assertEqual(replaced, SERVICE_URL)

    def test_returned_strings_are_never_executed(self):
        self.assertIs(self.app.invoke("save_zembra_data", {"data": HOSTILE, "dataDir": "user_hostile"}), True)
        self.assertEqual(self.app.invoke("load_zembra_data", {"dataDir": "user_hostile"}), HOSTILE)
        with self.assertRaises(Exception):
            self.app.invoke(HOSTILE)
        self.assertIsNone(self.app.execute("return window.__pwned ?? null;"))

    def test_data_download_lands_in_downloads_without_overwriting(self):
        click_download = """
            const [name, text] = arguments;
            const link = document.createElement("a");
            link.href = "data:application/json;charset=utf-8," + encodeURIComponent(text);
            link.download = name;
            document.body.append(link);
            link.click();
            link.remove();"""
        expected = {}
        for index, saved_as in enumerate(("zembra_backup_data.json", "zembra_backup_data (1).json",
                                          "zembra_backup_data (2).json")):
            with self.subTest(saved_as=saved_as):
                text = f'{{"copy": {index}}}'
                self.app.execute(click_download, "../../zembra_backup_data.json", text)
                path = os.path.join(self.sandbox.downloads, saved_as)
                wait_for(lambda: os.path.isfile(path) and read_text(path) == text, what=f"{saved_as}")
                expected[saved_as] = text
        contents = {name: read_text(os.path.join(self.sandbox.downloads, name))
                    for name in os.listdir(self.sandbox.downloads)}
        self.assertEqual(contents, expected)
        self.assertEqual(self.app.session.url(), "zembra://app/")

    def test_web_storage_survives_a_restart(self):
        self.app.execute("localStorage.setItem('zembra_e2e', 'kept');")
        self.app.close()
        type(self).app = self.start_app(self.sandbox)
        self.assertEqual(self.app.execute("return localStorage.getItem('zembra_e2e');"), "kept")
        self.assertTrue(os.path.isdir(os.path.join(self.sandbox.app_data_folder, "webview")))


class ServiceFailureTests(AppTestCase):
    """The built-in service cannot start: the window still opens, with no address."""

    @classmethod
    def start_app(cls, sandbox, extra_env=None):
        # A file where the service's folder belongs stops it from opening its database.
        os.makedirs(sandbox.app_data_folder, exist_ok=True)
        with open(os.path.join(sandbox.app_data_folder, "service"), "w") as blocker:
            blocker.write("not a folder")
        return super().start_app(sandbox, extra_env)

    def test_window_opens_without_a_service_address(self):
        config = self.app.execute("return window.zembraHost.config;")
        self.assertEqual((config["serviceUrl"], config["websiteUrl"]), ("", ""))
        self.assertEqual(self.app.window_geometry()[2:], (550, 800))
        self.assertIn("the built-in account service did not start", self.app.log())


if __name__ == "__main__":
    unittest.main()
