"""On a screen shorter than the window is designed for (1024 x 700, no panels), the window
opens at the screen's height and its designed width, and the page fits it."""

import unittest

from harness import AppTestCase, wait_for


class SmallScreenTests(AppTestCase):
    screen = "1024x700x24"

    def test_window_opens_at_the_screens_height(self):
        _, _, width, height = self.app.window_geometry()
        self.assertEqual((width, height), (550, 700))
        # The page is laid out in what the window has, not in the designed 800 pixels.
        viewport = wait_for(lambda: self.app.execute(
            "return document.readyState === 'complete' && [window.innerWidth, window.innerHeight];"),
            what="the page laid out")
        self.assertEqual(viewport, [550, 700])


if __name__ == "__main__":
    unittest.main()
