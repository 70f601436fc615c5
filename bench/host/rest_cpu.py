#!/usr/bin/env python3
"""CPU at rest: the share of one core that all of Zembra's processes (the host and the WebKit web
and network processes it starts) take, from /proc/PID/stat, over a stretch of `--seconds` (60),
in four states of one window on the home page with a signed-in 10k history:

  focused   the window focused and left untouched (measured from 10 s after the last input)
  unfocused another window (the screen's root) has the focus
  hidden    the window unmapped
  working   the pointer moving over the window twice a second, so the background animates

The app is started plainly (no WebDriver) on its own Xvfb screen, after a driven start has signed
the account in and the history has been put in its folder; X input comes from xdotool. States run
round by round (`--rounds`, 3) and each prints its median with the machine.

Run from the repository root after building build/host/zembra (Debian packages xvfb, xdotool):
    /usr/bin/python3 bench/host/rest_cpu.py [--zembra build/host/zembra] [--size 10000] [--seconds 60] [--rounds 3]
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "host", "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "bench", "host"))
sys.path.insert(0, os.path.join(ROOT, "bench", "startup"))
import harness  # noqa: E402  (Xvfb, sandboxes and the WebDriver-driven app)
from host_bench import descendants  # noqa: E402
from startup_bench import GENERATOR, machine, place_history, sign_in  # noqa: E402

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
SETTLE_AFTER_INPUT_SECONDS = 10


def cpu_ticks(pid):
    """User and system ticks of `pid` and everything it started, by process id."""
    ticks = {}
    for process in descendants(pid):
        try:
            with open(f"/proc/{process}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            ticks[process] = int(fields[11]) + int(fields[12])
        except (OSError, IndexError):
            continue
    return ticks


def share_of_a_core(pid, seconds, during=None):
    """Percent of one core over `seconds`; `during(elapsed)` is called about every half second."""
    before, started = cpu_ticks(pid), time.monotonic()
    while (elapsed := time.monotonic() - started) < seconds:
        if during:
            during(elapsed)
        time.sleep(min(0.5, seconds - elapsed))
    after, spent = cpu_ticks(pid), time.monotonic() - started
    used = sum(ticks - before.get(process, 0) for process, ticks in after.items())
    return 100 * used / CLOCK_TICKS / spent


class Window:
    def __init__(self, pid, env):
        self.env = env
        self.id = harness.wait_for(lambda: self._find(pid), timeout=60, what="the app window")
        root = subprocess.run(["xwininfo", "-root"], env=env, capture_output=True, text=True, check=True).stdout
        self.root = re.search(r"Window id: (0x[0-9a-f]+)", root).group(1)

    def _find(self, pid):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=self.env,
                               capture_output=True, text=True).stdout.split()
        return found[0] if found else None

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, capture_output=True)

    def focus(self):
        self.xdotool("windowmap", "--sync", self.id)
        self.xdotool("windowfocus", "--sync", self.id)

    def move_pointer(self, step):
        # Back and forth over the window's middle; each move is new input to the page.
        self.xdotool("mousemove", "--window", self.id, str(200 + (step % 2) * 120), str(300 + (step % 3) * 40))


def prepare(sandbox, display, dataset):
    """Signs the bench account in through a driven start and waits for the home page with the history."""
    place_history(sandbox, dataset)
    app = harness.HostApp(sandbox, display)
    try:
        sign_in(app)
        app.execute("location.reload();")

        def home_shown():
            try:
                return app.execute("return !!document.querySelector('[data-testid=main-shell]') && "
                                   "!document.querySelector('[data-testid=loading-screen]');")
            except harness.WebDriverError:
                return False
        harness.wait_for(home_shown, timeout=600, interval=0.2, what="the home page with the history")
    finally:
        app.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--zembra", default=os.path.join(ROOT, "build", "host", "zembra"))
    parser.add_argument("--size", type=int, default=10000)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    harness.ZEMBRA = os.path.abspath(args.zembra)
    if not os.path.isfile(harness.ZEMBRA):
        sys.exit(f"{harness.ZEMBRA} is not built")
    print(f"Machine: {machine()}; load average at start {os.getloadavg()[0]:.1f}")
    figures = {"focused": [], "unfocused": [], "hidden": [], "working": []}
    with tempfile.TemporaryDirectory(prefix="zembra-rest-bench-") as work:
        xvfb = harness.Xvfb()
        try:
            dataset = os.path.join(work, "history")
            subprocess.run([sys.executable, GENERATOR, str(args.size), dataset], check=True, stdout=subprocess.DEVNULL)
            sandbox = harness.Sandbox(os.path.join(work, "zembra"))
            prepare(sandbox, xvfb.display, dataset)
            env = sandbox.env(xvfb.display)
            app = subprocess.Popen([harness.ZEMBRA], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                window = Window(app.pid, env)
                time.sleep(20 + args.size / 2000)  # the start's own work: loading, the first sync, the later list
                for round_number in range(1, args.rounds + 1):
                    window.focus()
                    window.move_pointer(0)
                    time.sleep(SETTLE_AFTER_INPUT_SECONDS)
                    figures["focused"].append(share_of_a_core(app.pid, args.seconds))
                    window.xdotool("windowfocus", "--sync", window.root)
                    time.sleep(2)
                    figures["unfocused"].append(share_of_a_core(app.pid, args.seconds))
                    window.xdotool("windowunmap", "--sync", window.id)
                    time.sleep(2)
                    figures["hidden"].append(share_of_a_core(app.pid, args.seconds))
                    window.focus()
                    figures["working"].append(share_of_a_core(
                        app.pid, args.seconds, lambda elapsed: window.move_pointer(int(elapsed * 2))))
                    print(f"round {round_number}: " + ", ".join(f"{state} {values[-1]:.2f} %"
                                                                for state, values in figures.items()), flush=True)
                if app.poll() is not None:
                    sys.exit(f"Zembra ended during the run (status {app.returncode})")
            finally:
                harness.stop(app)
        finally:
            xvfb.stop()
    print(f"\n{args.size} transactions, home page, % of one core over {args.seconds:.0f} s, "
          f"all processes, medians of {args.rounds}:")
    for state, values in figures.items():
        print(f"  {state:<10} {statistics.median(values):6.2f} %   (" + ", ".join(f"{v:.2f}" for v in values) + ")")


if __name__ == "__main__":
    main()
