"""Packs this build as scripts/package.sh does, and finds what an installer started."""

import contextlib
import os
import signal
import subprocess

from harness import wait_for

REPOSITORY = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
BUILD_DIR = os.environ.get("ZEMBRA_BUILD_DIR", "")
VERSION = os.environ.get("ZEMBRA_VERSION", "")
MAKE_INSTALLER = os.path.join(REPOSITORY, "packaging", "make-installer.sh")


def install_tree(prefix):
    """The build's programs, menu entry and icon under `prefix`, stripped as in a release."""
    subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix, "--strip"], check=True,
                   stdout=subprocess.DEVNULL)
    return prefix


def make_installer(tree, version, output):
    subprocess.run([MAKE_INSTALLER, tree, version, output], check=True)
    return output


def processes_running(program):
    """Ids of live processes whose executable is `program`."""
    program = os.path.realpath(program)
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{entry}/exe") != program:
                continue
            with open(f"/proc/{entry}/stat") as stat:
                if stat.read().rsplit(")", 1)[1].split()[0] != "Z":
                    found.append(int(entry))
        except OSError:
            continue
    return found


def visible_window(pid, env):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                           env=env, capture_output=True, text=True).stdout.split()
    return found[0] if found else None


def window_name(window, env):
    return subprocess.run(["xdotool", "getwindowname", window], env=env, capture_output=True,
                          text=True, check=True).stdout.strip()


class StartedProgram:
    """A program an installer started on its own (not our child): its id, its window, its end."""

    def __init__(self, program, env, timeout=60):
        self.env = env
        self.program = program
        self.pid = wait_for(lambda: (processes_running(program) or [None])[0], timeout=timeout,
                            what=f"{program} to run")
        self.window = wait_for(lambda: visible_window(self.pid, env), timeout=timeout,
                               what=f"a window of {program}")

    def stop(self):
        """Ends the program (its web processes end with it) and waits until it has."""
        with contextlib.suppress(ProcessLookupError):
            os.kill(self.pid, signal.SIGTERM)
        try:
            wait_for(lambda: self.pid not in processes_running(self.program), timeout=15,
                     what="the started program to end")
        except TimeoutError:
            with contextlib.suppress(ProcessLookupError):
                os.kill(self.pid, signal.SIGKILL)


__all__ = ["BUILD_DIR", "REPOSITORY", "VERSION", "StartedProgram", "install_tree", "make_installer",
           "processes_running", "window_name"]
