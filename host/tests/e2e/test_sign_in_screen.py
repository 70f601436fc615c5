"""The real host with its built-in service shows the sign-in view: a 550 x 800
window that is not blank. The screenshot is kept as a test artifact."""

import os
import subprocess
import unittest
import urllib.request

from harness import AppTestCase, wait_for

ARTIFACTS = os.environ.get("ZEMBRA_TEST_ARTIFACTS", "")


class SignInScreenTests(AppTestCase):
    def test_sign_in_view_fills_the_window(self):
        config = self.app.execute("return window.zembraHost.config;")
        self.assertRegex(config["serviceUrl"], r"^http://127\.0\.0\.1:\d+$")
        self.assertEqual(config["websiteUrl"], config["serviceUrl"] + "/")
        with urllib.request.urlopen(config["websiteUrl"], timeout=10) as product_page:
            self.assertEqual(product_page.status, 200)
        self.assertTrue(os.path.isfile(os.path.join(self.sandbox.app_data_folder, "service",
                                                    "zembra-service.sqlite")))

        wait_for(lambda: self.app.execute("""
            return !!document.querySelector('[data-testid=sign-in-view] [data-testid=sign-in-button]')
              && !document.querySelector('[data-testid=loading-screen]');"""), what="the sign-in view")
        folder = ARTIFACTS or self.sandbox.root
        os.makedirs(folder, exist_ok=True)
        shot = os.path.join(folder, "host-sign-in-view.png")
        # The view fades in; a blank window has a handful of colours, the view has
        # text, an icon and a card.
        size, colours = wait_for(lambda: self.window_picture(shot, minimum_colours=50), what="a drawn window")
        self.assertEqual(size, "550x800")

    def window_picture(self, path, minimum_colours):
        subprocess.run(["import", "-window", self.app.window_id, path], env=self.app.env, check=True)
        size, colours = subprocess.run(["identify", "-format", "%wx%h %k", path], capture_output=True,
                                       text=True, check=True).stdout.split()
        return (size, int(colours)) if int(colours) >= minimum_colours else None


if __name__ == "__main__":
    unittest.main()
