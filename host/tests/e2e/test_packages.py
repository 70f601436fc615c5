"""What scripts/package.sh makes, from this build: the per-user installer installs
into a clean HOME (program, launcher, menu entry, icon) and starts the program
under Xvfb; the .deb holds the programs, the menu entry and the icon under /usr
and names the libraries it needs."""

import os
import subprocess
import tempfile
import unittest

from harness import Sandbox, Xvfb
from packages import BUILD_DIR, VERSION, StartedProgram, install_tree, make_installer, window_name

ENTRY = "com.zembra.app.desktop"
ICON = os.path.join("icons", "hicolor", "256x256", "apps", "com.zembra.app.png")
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def entry_fields(path):
    with open(path, encoding="utf-8") as source:
        return dict(line.rstrip("\n").split("=", 1) for line in source if "=" in line)


class RunInstallerTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.TemporaryDirectory(prefix="zembra-package-", ignore_cleanup_errors=True)
        root = cls.root.name
        cls.installer = make_installer(install_tree(os.path.join(root, "tree")), VERSION,
                                       os.path.join(root, "Zembra_Setup_x64.run"))
        cls.xvfb = Xvfb()

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.stop()
        cls.root.cleanup()

    def install(self, sandbox, **env):
        return subprocess.run(["sh", self.installer], env={**sandbox.env(self.xvfb.display), **env},
                              capture_output=True, text=True, timeout=120)

    def test_installs_into_a_clean_home_and_starts(self):
        sandbox = Sandbox(tempfile.mkdtemp(dir=self.root.name))
        env = sandbox.env(self.xvfb.display)
        target = os.path.join(sandbox.home, ".local", "opt", "zembra")
        launcher = os.path.join(sandbox.home, ".local", "bin", "zembra")

        installed = self.install(sandbox)
        self.assertEqual(installed.returncode, 0, installed.stderr)
        program = StartedProgram(os.path.join(target, "bin", "zembra"), env)
        try:
            self.assertEqual(window_name(program.window, env), "Zembra")
        finally:
            program.stop()

        self.assertEqual(os.path.realpath(launcher), os.path.join(target, "bin", "zembra"))
        version = subprocess.run([launcher, "--version"], env=env, capture_output=True, text=True)
        self.assertEqual(version.stdout, f"Zembra {VERSION}\n")
        # The menu entry and icon where the desktop looks for a user's programs.
        entry = os.path.join(sandbox.data, "applications", ENTRY)
        validated = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual(validated.returncode, 0, validated.stdout + validated.stderr)
        fields = entry_fields(entry)
        self.assertEqual(fields["Exec"], f'"{launcher}"')
        self.assertEqual(fields["Icon"], "com.zembra.app")
        with open(os.path.join(sandbox.data, ICON), "rb") as icon:
            self.assertEqual(icon.read(8), PNG_SIGNATURE)

        # Again over the installed version: replaced in place, nothing left beside it.
        again = self.install(sandbox, ZEMBRA_INSTALL_NO_START="1")
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(sorted(os.listdir(os.path.dirname(target))), ["zembra"])
        self.assertEqual(subprocess.run([launcher, "--version"], env=env, capture_output=True, text=True).stdout,
                         f"Zembra {VERSION}\n")


class DebTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.TemporaryDirectory(prefix="zembra-deb-", ignore_cleanup_errors=True)
        subprocess.run(["cpack", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", cls.root.name],
                       check=True, stdout=subprocess.DEVNULL)
        cls.deb = os.path.join(cls.root.name, f"zembra_{VERSION}_amd64.deb")

    @classmethod
    def tearDownClass(cls):
        cls.root.cleanup()

    def dpkg_deb(self, *args):
        return subprocess.run(["dpkg-deb", *args], check=True, capture_output=True, text=True).stdout

    def test_files_are_under_usr(self):
        files = {line.split()[-1] for line in self.dpkg_deb("-c", self.deb).splitlines() if not line.startswith("d")}
        self.assertEqual(files, {"./usr/bin/zembra", "./usr/bin/zembra-service", f"./usr/share/applications/{ENTRY}",
                                 f"./usr/share/{ICON}"})

    def test_control_names_the_package_and_its_libraries(self):
        fields = {name: self.dpkg_deb("-f", self.deb, name).strip() for name in ("Package", "Version", "Architecture")}
        self.assertEqual(fields, {"Package": "zembra", "Version": VERSION, "Architecture": "amd64"})
        depends = {part.split()[0] for part in self.dpkg_deb("-f", self.deb, "Depends").split(",")}
        for library in ("libgtk-3-0", "libwebkit2gtk-4.1-0", "libsecret-1-0", "libsodium23", "libcurl4",
                        "libsqlite3-0"):
            with self.subTest(library=library):
                self.assertIn(library, depends)

    def test_menu_entry_is_valid_and_runs_the_installed_program(self):
        tree = os.path.join(self.root.name, "unpacked")
        self.dpkg_deb("-x", self.deb, tree)
        entry = os.path.join(tree, "usr", "share", "applications", ENTRY)
        validated = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual(validated.returncode, 0, validated.stdout + validated.stderr)
        self.assertEqual(entry_fields(entry)["Exec"], "zembra")
        version = subprocess.run([os.path.join(tree, "usr", "bin", "zembra"), "--version"],
                                 env={"PATH": os.environ.get("PATH", "")}, capture_output=True, text=True)
        self.assertEqual(version.stdout, f"Zembra {VERSION}\n")


if __name__ == "__main__":
    unittest.main()
