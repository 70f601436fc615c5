"""Secrets against a real Secret Service (gnome-keyring on a private session
bus), and the rejection when there is no session bus at all."""

import os
import subprocess
import unittest

from harness import AppTestCase

SECRET = "refresh-token-\u00e9\u6f22-e2e-5f1c"


class SecretTests(AppTestCase):
    with_keyring = True

    def keyring_lookup(self, name):
        env = self.sandbox.env(self.display, self.bus_address)
        found = subprocess.run(["secret-tool", "lookup", "xdg:schema", "com.zembra.app.Secret", "name", name],
                               env=env, capture_output=True, text=True)
        return found.stdout if found.returncode == 0 else None

    def test_round_trip(self):
        self.assertIsNone(self.app.invoke("get_secret", {"name": "zembra_refresh_token"}))
        self.assertIs(self.app.invoke("set_secret", {"name": "zembra_refresh_token", "value": "first"}), True)
        self.assertIs(self.app.invoke("set_secret", {"name": "zembra_refresh_token", "value": SECRET}), True)
        self.assertEqual(self.app.invoke("get_secret", {"name": "zembra_refresh_token"}), SECRET)
        self.assertEqual(self.keyring_lookup("zembra_refresh_token"), SECRET)
        self.assertIs(self.app.invoke("delete_secret", {"name": "zembra_refresh_token"}), True)
        self.assertIsNone(self.app.invoke("get_secret", {"name": "zembra_refresh_token"}))
        self.assertIs(self.app.invoke("delete_secret", {"name": "zembra_refresh_token"}), True)

    def test_names_are_kept_apart(self):
        self.app.invoke("set_secret", {"name": "zembra_access_token", "value": "access"})
        self.app.invoke("set_secret", {"name": "zembra_access_token_2", "value": "other"})
        self.assertEqual(self.app.invoke("get_secret", {"name": "zembra_access_token"}), "access")
        self.app.invoke("delete_secret", {"name": "zembra_access_token_2"})
        self.assertEqual(self.app.invoke("get_secret", {"name": "zembra_access_token"}), "access")

    def test_secret_is_written_nowhere_else(self):
        self.app.invoke("set_secret", {"name": "zembra_leak_probe", "value": SECRET})
        needle = SECRET.encode()
        keyrings = os.path.join(self.sandbox.data, "keyrings")
        for folder, _, files in os.walk(self.sandbox.root):
            if folder.startswith(keyrings):
                continue  # the keyring's own, encrypted store
            for name in files:
                path = os.path.join(folder, name)
                if os.path.isfile(path):
                    with open(path, "rb") as source, self.subTest(path=path):
                        self.assertNotIn(needle, source.read())


class NoSecretServiceTests(AppTestCase):
    with_keyring = False

    def test_every_secret_command_rejects(self):
        for command, args in (("set_secret", {"name": "n", "value": SECRET}), ("get_secret", {"name": "n"}),
                              ("delete_secret", {"name": "n"})):
            with self.subTest(command=command):
                with self.assertRaises(Exception) as caught:
                    self.app.invoke(command, args)
                text = caught.exception.text
                self.assertTrue(text.startswith("Protected storage unavailable: "), text)
                self.assertGreater(len(text), len("Protected storage unavailable: "))
        self.assertNotIn(SECRET, self.app.log())


if __name__ == "__main__":
    unittest.main()
