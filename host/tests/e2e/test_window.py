"""The window under a real X server: its fixed shape, moving it by a drag
region with real pointer input, and one running instance per data folder."""

import os
import subprocess
import tempfile
import unittest

from harness import ZEMBRA, AppTestCase, Sandbox, stop, wait_for

ADD_DRAG_REGION = """
document.getElementById("e2e-drag")?.remove();
window.__dragResults = [];
const region = document.createElement("div");
region.id = "e2e-drag";
region.style.cssText = "position:fixed;left:0;top:0;width:100%;height:80px;z-index:2147483647;background:#445";
region.addEventListener("mousedown", () => {
  window.zembraHost.invoke("window_start_dragging").then(
    () => window.__dragResults.push("moved"), (error) => window.__dragResults.push(error));
});
region.addEventListener("contextmenu", (event) => event.preventDefault());  // as the page does
document.body.append(region);
"""


class WindowTests(AppTestCase):
    def test_01_fixed_frameless_centred_window(self):
        x, y, width, height = self.app.window_geometry()
        self.assertEqual((width, height), (550, 800))
        self.assertEqual((x, y), ((1280 - 550) // 2, (1024 - 800) // 2))
        hints = self.xprop("WM_NORMAL_HINTS", "_MOTIF_WM_HINTS", "WM_NAME")
        self.assertIn("program specified minimum size: 550 by 800", hints)
        self.assertIn("program specified maximum size: 550 by 800", hints)
        self.assertIn("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0", hints)  # no decorations
        self.assertIn('WM_NAME(STRING) = "Zembra"', hints)
        if os.path.isfile(os.path.join(os.environ.get("ZEMBRA_UI_DIST", ""), "icon.png")):
            self.assertRegex(self.xprop("-len", "8", "_NET_WM_ICON"), r"Icon \(\d+ x \d+\)")

    def test_01_window_class_matches_the_menu_entry(self):
        entry = os.path.join(os.path.dirname(ZEMBRA), "desktop", "com.zembra.app.desktop")
        subprocess.run(["desktop-file-validate", entry], check=True)
        fields = dict(line.split("=", 1) for line in open(entry).read().splitlines() if "=" in line)
        self.assertEqual(fields["Exec"].strip('"'), ZEMBRA)
        self.assertIn(f'"{fields["StartupWMClass"]}"', self.xprop("WM_CLASS"))

    def xprop(self, *properties):
        return subprocess.run(["xprop", "-id", self.app.window_id, *properties], env=self.app.env,
                              capture_output=True, text=True, check=True).stdout

    def press_on_drag_region(self, button, moves):
        self.app.execute(ADD_DRAG_REGION)
        x, y, _, _ = self.app.window_geometry()
        self.app.xdotool("mousemove", "--sync", str(x + 275), str(y + 40))
        self.app.xdotool("mousedown", str(button))
        wait_for(lambda: self.app.execute("return window.__dragResults.length;"), what="the drag command")
        for dx, dy in moves:
            self.app.xdotool("mousemove", "--sync", str(x + 275 + dx), str(y + 40 + dy))
        self.app.xdotool("mouseup", str(button))
        return self.app.execute("return window.__dragResults;")

    def test_02_primary_press_on_a_drag_region_moves_the_window(self):
        before = self.app.window_geometry()
        results = self.press_on_drag_region(1, [(20, 10), (60, 30), (120, 50)])
        self.assertEqual(results, ["moved"])
        after = wait_for(lambda: (g := self.app.window_geometry()) != before and g, what="the window to move")
        self.assertEqual((after[0] - before[0], after[1] - before[1]), (120, 50))
        self.assertEqual(after[2:], (550, 800))

    def test_03_secondary_press_does_not_move_the_window(self):
        before = self.app.window_geometry()
        results = self.press_on_drag_region(3, [(80, 40)])
        self.assertEqual(len(results), 1)
        self.assertNotEqual(results[0], "moved")
        self.assertEqual(self.app.window_geometry(), before)

    def test_04_second_start_presents_the_running_window_and_exits(self):
        other = subprocess.Popen(["xmessage", "-geometry", "+0+0", "another program"], env=self.app.env)
        try:
            other_window = wait_for(lambda: self.search("--onlyvisible", "--class", "xmessage"), what="the other window")
            self.app.xdotool("windowfocus", "--sync", other_window)
            second = subprocess.run([ZEMBRA], env=self.app.env, capture_output=True, timeout=60)
            self.assertEqual(second.returncode, 0, second.stderr)
            wait_for(lambda: self.app.xdotool("getwindowfocus") == self.app.window_id, what="the window to be raised")
            self.assertEqual(self.app.invoke("window_is_maximized"), False)  # the first instance still answers
        finally:
            stop(other)

    def test_05_another_data_folder_runs_its_own_instance(self):
        with tempfile.TemporaryDirectory(prefix="zembra-e2e-", ignore_cleanup_errors=True) as root:
            sandbox = Sandbox(root)
            independent = subprocess.Popen([ZEMBRA], env=sandbox.env(self.display), stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)
            try:
                wait_for(lambda: self.search("--onlyvisible", "--pid", str(independent.pid)),
                         what="the independent window")
                self.assertIsNone(independent.poll())
                self.assertTrue(os.path.exists(os.path.join(sandbox.app_data_folder, "instance.lock")))
            finally:
                stop(independent)

    def test_06_start_without_a_display_fails_with_the_message(self):
        with tempfile.TemporaryDirectory(prefix="zembra-e2e-", ignore_cleanup_errors=True) as root:
            env = Sandbox(root).env(self.display)
            del env["DISPLAY"]
            failed = subprocess.run([ZEMBRA], env=env, capture_output=True, text=True, timeout=60)
        self.assertNotEqual(failed.returncode, 0)
        self.assertIn("error while running Zembra application: ", failed.stderr)

    def search(self, *criteria):
        found = subprocess.run(["xdotool", "search", *criteria], env=self.app.env, capture_output=True,
                               text=True).stdout.split()
        return found[0] if found else None


if __name__ == "__main__":
    unittest.main()
