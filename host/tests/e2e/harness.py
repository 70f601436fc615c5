"""Runs the real zembra under Xvfb, driven through WebKitWebDriver.

Every app gets its own HOME and XDG folders in a temporary directory, its own
X display, and either no session bus or a private one with an unlocked
gnome-keyring.
"""

import contextlib
import html
import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time
import unittest
import urllib.parse
import urllib.request

from webdriver import Client, WebDriverError

ZEMBRA = os.environ.get("ZEMBRA_BINARY", "")
UI_DIST = os.environ.get("ZEMBRA_UI_DIST", "")

# The page's store, found as the page tests find it (one expression).
with open(os.path.join(os.path.dirname(__file__), "..", "..", "..", "ui", "tests", "support", "findStore.js"),
          encoding="utf-8") as source:
    PAGE_STORE = source.read().strip()
KEYRING_PASSWORD = b"zembra-e2e"


def wait_for(condition, timeout=20, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out waiting for {what}")
        time.sleep(interval)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Sandbox:
    """A temporary HOME with its own XDG folders."""

    def __init__(self, root):
        self.root = root
        self.home = os.path.join(root, "home")
        self.config = os.path.join(root, "config")
        self.data = os.path.join(root, "data")
        self.cache = os.path.join(root, "cache")
        self.runtime = os.path.join(root, "runtime")
        for folder in (self.home, self.config, self.data, self.cache):
            os.makedirs(folder, exist_ok=True)
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        self.recorder = Recorder(self)

    def env(self, display, bus_address=None):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "DBUS_", "WAYLAND_", "ZEMBRA_"))}
        env.update(HOME=self.home, XDG_CONFIG_HOME=self.config, XDG_DATA_HOME=self.data,
                   XDG_CACHE_HOME=self.cache, XDG_RUNTIME_DIR=self.runtime, DISPLAY=display,
                   GDK_BACKEND="x11", NO_AT_BRIDGE="1")
        # No bus means no bus: a dead address stops GLib from autolaunching one on the display.
        env["DBUS_SESSION_BUS_ADDRESS"] = bus_address or f"unix:path={self.root}/no-session-bus"
        return env

    @property
    def app_config_folder(self):
        return os.path.join(self.config, "com.zembra.app")

    @property
    def app_data_folder(self):
        return os.path.join(self.data, "com.zembra.app")

    @property
    def downloads(self):
        return os.path.join(self.home, "Downloads")


class Recorder:
    """The system's default handler for web, mail and phone addresses: a
    desktop entry that appends each address it is given to a file."""

    SCHEMES = ("http", "https", "mailto", "tel")

    def __init__(self, sandbox):
        self.log = os.path.join(sandbox.root, "opened-addresses.txt")
        script = os.path.join(sandbox.root, "record-address.sh")
        with open(script, "w") as out:
            out.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.log}"\n')
        os.chmod(script, 0o755)
        applications = os.path.join(sandbox.data, "applications")
        os.makedirs(applications, exist_ok=True)
        mime_types = "".join(f"x-scheme-handler/{scheme};" for scheme in self.SCHEMES)
        with open(os.path.join(applications, "zembra-e2e-recorder.desktop"), "w") as out:
            out.write("[Desktop Entry]\nType=Application\nName=Address recorder\n"
                      f"Exec={script} %u\nMimeType={mime_types}\nNoDisplay=true\n")
        with open(os.path.join(sandbox.config, "mimeapps.list"), "w") as out:
            out.write("[Default Applications]\n")
            for scheme in self.SCHEMES:
                out.write(f"x-scheme-handler/{scheme}=zembra-e2e-recorder.desktop\n")

    def addresses(self):
        try:
            with open(self.log) as source:
                return source.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_for(self, address, after=0):
        """Every address recorded after the first `after` ones, once `address` is among them."""
        wait_for(lambda: address in self.addresses()[after:], what=f"{address} to be opened")
        return self.addresses()[after:]


class Xvfb:
    def __init__(self, screen="1280x1024x24"):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            self.display = ":" + numbers.readline().strip()

    def stop(self):
        stop(self.process)


class SessionBus:
    """A private session bus with gnome-keyring's Secret Service, unlocked."""

    def __init__(self, env):
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
        self.address = self.bus.stdout.readline().strip()
        keyring_env = dict(env, DBUS_SESSION_BUS_ADDRESS=self.address)
        self.keyring = subprocess.Popen(
            ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=keyring_env)
        self.keyring.stdin.write(KEYRING_PASSWORD)
        self.keyring.stdin.close()
        wait_for(lambda: self._secrets_owned(keyring_env), what="the Secret Service on the bus")

    @staticmethod
    def _secrets_owned(env):
        probe = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
            env=env, capture_output=True, text=True)
        return "boolean true" in probe.stdout

    def stop(self):
        stop(self.keyring)
        stop(self.bus)
        self.bus.stdout.close()


class Rejected(Exception):
    """The host rejected a command; `text` is its error text."""

    def __init__(self, text):
        super().__init__(text)
        self.text = text


INVOKE_SCRIPT = """
const [command, args, done] = arguments;
window.zembraHost.invoke(command, args).then(
  (value) => done({ ok: true, value: JSON.stringify(value === undefined ? null : value) }),
  (error) => done({ ok: false, error, type: typeof error }));
"""


class HostApp:
    """The real zembra, started by WebKitWebDriver with --automation."""

    def __init__(self, sandbox, display, bus_address=None, extra_env=None):
        self.sandbox = sandbox
        self.display = display
        self.env = sandbox.env(display, bus_address)
        self.env.update(extra_env or {})
        self.log_path = os.path.join(sandbox.root, "driver-and-app.log")
        port = free_port()
        with open(self.log_path, "ab") as log:
            self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=self.env,
                                           stdout=log, stderr=subprocess.STDOUT)
        client = Client(f"http://127.0.0.1:{port}")
        client.wait_until_ready()
        self.session = client.new_session(
            {"webkitgtk:browserOptions": {"binary": ZEMBRA, "args": ["--automation"]}})
        wait_for(lambda: self.execute("return !!(window.zembraHost && document.readyState === 'complete');"),
                 what="the page and its host interface")

    def execute(self, script, *args):
        return self.session.execute(script, *args)

    def invoke(self, command, args=None):
        outcome = self.session.execute_async(INVOKE_SCRIPT, command, args if args is not None else {})
        if outcome["ok"]:
            return json.loads(outcome["value"])  # as text, so key order survives the driver
        if outcome["type"] != "string":
            raise AssertionError(f"rejection is a {outcome['type']}, not plain text: {outcome['error']!r}")
        raise Rejected(outcome["error"])

    @property
    def pid(self):
        return wait_for(self._find_pid, what="the app process")

    def _find_pid(self):
        """The zembra process the driver started, or None once it has ended."""
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            with contextlib.suppress(OSError):
                if os.readlink(f"/proc/{entry}/exe") == os.path.realpath(ZEMBRA) and \
                        self._parent(entry) == self.driver.pid and not self.driver_child_ended(entry):
                    return int(entry)
        return None

    @staticmethod
    def driver_child_ended(pid):
        try:
            with open(f"/proc/{pid}/stat") as stat:
                return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
        except FileNotFoundError:
            return True

    @staticmethod
    def _parent(pid):
        with open(f"/proc/{pid}/stat") as stat:
            return int(stat.read().rsplit(")", 1)[1].split()[1])

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True,
                              check=True).stdout.strip()

    @property
    def window_id(self):
        return wait_for(lambda: self._visible_window(), what="the app window")

    def _visible_window(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid)],
                               env=self.env, capture_output=True, text=True).stdout.split()
        return found[0] if found else None

    def window_geometry(self):
        """(x, y, width, height) of the app window on the screen."""
        text = self.xdotool("getwindowgeometry", self.window_id)
        x, y = map(int, re.search(r"Position: (-?\d+),(-?\d+)", text).groups())
        width, height = map(int, re.search(r"Geometry: (\d+)x(\d+)", text).groups())
        return x, y, width, height

    def choose_in_file_dialog(self, button, path, saving):
        """Presses `button`, then types `path` into the desktop file dialog it opens, as a person would.
        Answers when (time.monotonic()) the key that closed the dialog was pressed."""
        main_window = self.window_id
        # The dialog is modal: a driver's click would wait for it, so the page presses from a task of its own.
        self.execute("setTimeout(() => document.querySelector(arguments[0]).click(), 0);", button)

        def dialog():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid)],
                                   env=self.env, capture_output=True, text=True).stdout.split()
            return next((window for window in found if window != main_window), None)
        window = wait_for(dialog, timeout=30, what="the file dialog")
        self.xdotool("windowfocus", "--sync", window)
        # The save dialog's name field holds the suggested name, to be replaced; the open dialog takes a
        # typed path in its location field.
        self.xdotool("key", "--clearmodifiers", "ctrl+a" if saving else "ctrl+l")
        self.xdotool("type", "--delay", "15", path)
        try:
            # The location field's completion may take the first key while it settles: pressed again, but only
            # once the window's main loop answers (the command may be reading or writing a long file meanwhile).
            for _ in range(5):
                time.sleep(1)
                pressed = time.monotonic()
                self.xdotool("key", "Return")
                with contextlib.suppress(TimeoutError):
                    wait_for(lambda: dialog() is None, timeout=5, what="the file dialog to close")
                    return pressed
                self.session.call("POST", "/execute/sync", {"script": "return 1;", "args": []}, timeout=900)
                if dialog() is None:
                    return pressed
            raise TimeoutError("the file dialog did not close")
        except TimeoutError:
            artifacts = os.environ.get("ZEMBRA_TEST_ARTIFACTS")
            if artifacts:  # what the dialog showed when it would not close
                os.makedirs(artifacts, exist_ok=True)
                subprocess.run(["import", "-window", "root", os.path.join(artifacts, "file-dialog.png")], env=self.env)
            raise

    def log(self):
        with open(self.log_path, errors="replace") as source:
            return source.read()

    def close(self):
        pid = self._find_pid()
        self.session.close()
        stop(self.driver)
        if pid is None:
            return
        try:
            wait_for(lambda: self.driver_child_ended(pid), timeout=10, what="the app to end")
        except TimeoutError:
            os.kill(pid, 9)


class AppTestCase(unittest.TestCase):
    """One display and one app for all tests of a class."""

    with_keyring = False
    screen = "1280x1024x24"

    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(ZEMBRA):
            raise RuntimeError(f"ZEMBRA_BINARY={ZEMBRA!r} does not name the built zembra")
        cls.resources = contextlib.ExitStack()
        try:
            root = cls.resources.enter_context(tempfile.TemporaryDirectory(prefix="zembra-e2e-", ignore_cleanup_errors=True))
            cls.sandbox = Sandbox(root)
            xvfb = Xvfb(cls.screen)
            cls.resources.callback(xvfb.stop)
            cls.display = xvfb.display
            bus_address = None
            if cls.with_keyring:
                bus = SessionBus(cls.sandbox.env(cls.display))
                cls.resources.callback(bus.stop)
                bus_address = bus.address
            cls.bus_address = bus_address
            cls.app = cls.start_app(cls.sandbox)
        except BaseException:
            cls.resources.close()
            raise

    @classmethod
    def start_app(cls, sandbox, extra_env=None):
        app = HostApp(sandbox, cls.display, cls.bus_address, extra_env)
        cls.resources.callback(app.close)
        return app

    @classmethod
    def tearDownClass(cls):
        cls.resources.close()

    def assertRejected(self, text, command, args=None):
        with self.assertRaises(Rejected) as caught:
            self.app.invoke(command, args)
        self.assertEqual(caught.exception.text, text)


__all__ = ["AppTestCase", "HostApp", "Rejected", "Sandbox", "WebDriverError", "shutil", "wait_for"]


class JourneyTestCase(AppTestCase):
    """A person using the real window: finds, clicks and signs in as the page tests do."""

    LOGIN_PATH = "/api/auth/google/login"

    def shown(self, selector):
        return self.app.execute("return !!document.querySelector(arguments[0]);", selector)

    def wait_shown(self, selector, what):
        wait_for(lambda: self.shown(selector), timeout=30, what=what)

    def ready(self):
        return self.shown("[data-testid=main-shell]") and not self.shown("[data-testid=loading-screen]")

    def click(self, selector):
        """A real pointer click, once nothing (a toast, a fading screen) covers the element."""
        self.wait_shown(selector, selector)

        def clicked():
            try:
                self.app.session.click(self.app.session.find(selector))
                return True
            except WebDriverError as error:
                if error.error not in ("element click intercepted", "element not interactable"):
                    raise
                return False
        wait_for(clicked, timeout=20, interval=0.25, what=f"{selector} to take a click")

    def sign_in(self, email, password, name):
        """Registers through the built-in service's page, as the system browser would."""
        self.wait_shown("[data-testid=sign-in-button]", "the sign-in view")
        before = len(self.sandbox.recorder.addresses())
        self.click("[data-testid=sign-in-button]")
        login = wait_for(lambda: next((address for address in self.sandbox.recorder.addresses()[before:]
                                       if self.LOGIN_PATH in address), None), what="the sign-in page to be opened")
        # Load the form, then send it back with its hidden fields (session, challenge, one-time form token)
        # and the cookie that binds the form to the browser that opened it.
        with urllib.request.urlopen(login, timeout=10) as page:
            hidden = dict(re.findall(r'<input type="hidden" name="([^"]+)" value="([^"]*)"', page.read().decode()))
            cookie = (page.headers.get("Set-Cookie") or "").split(";")[0]
        fields = {name: html.unescape(value) for name, value in hidden.items()}
        fields.update(email=email, password=password, name=name, action="register")
        endpoint = urllib.parse.urljoin(login, self.LOGIN_PATH)
        request = urllib.request.Request(endpoint, data=urllib.parse.urlencode(fields).encode(), headers={"Cookie": cookie})
        with urllib.request.urlopen(request, timeout=10) as answer:
            self.assertEqual(answer.status, 200)
