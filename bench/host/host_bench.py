#!/usr/bin/env python3
"""Host benchmarks under Xvfb: cold start to the page's first bridge call and
memory (PSS of the host and its web processes), each against a bare WebKitGTK
window measured in the same run, and the time to serve the largest packed
asset (the icon font) to the page.

Run from the repository root after building build/host/zembra:
    python3 bench/host/host_bench.py [--runs 11] [--zembra build/host/zembra]
"""

import argparse
import os
import platform
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "host", "tests", "e2e"))
import harness  # noqa: E402  (Xvfb, sandboxes and the WebDriver-driven app)

BARE_SOURCE = os.path.join(ROOT, "bench", "host", "bare_webview.c")
ICON_FONT = "/fonts/MaterialSymbolsOutlined.woff2"
SETTLE_SECONDS = 3


def build_bare_window(output):
    if os.path.exists(output) and os.path.getmtime(output) >= os.path.getmtime(BARE_SOURCE):
        return
    os.makedirs(os.path.dirname(output), exist_ok=True)
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1"], capture_output=True,
                           text=True, check=True).stdout.split()
    subprocess.run(["cc", "-O2", "-o", output, BARE_SOURCE, *flags], check=True)


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                continue
            children.setdefault(parent, []).append(int(entry))
    found, pending = [], [pid]
    while pending:
        current = pending.pop()
        found.append(current)
        pending.extend(children.get(current, []))
    return found


def pss_kib(pid):
    total = 0
    for process in descendants(pid):
        try:
            with open(f"/proc/{process}/smaps_rollup") as rollup:
                total += next(int(line.split()[1]) for line in rollup if line.startswith("Pss:"))
        except (OSError, StopIteration):
            pass
    return total


def one_start(command, env, ready_marker):
    """Seconds from exec to the ready marker, and PSS in KiB once settled."""
    started = time.perf_counter()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        harness.wait_for(lambda: os.path.isdir(ready_marker), timeout=30, interval=0.0005,
                         what=f"{command[0]} to call its host")
        elapsed = time.perf_counter() - started
        time.sleep(SETTLE_SECONDS)
        return elapsed, pss_kib(process.pid)
    finally:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait()


class Program:
    """One program under measurement, with a HOME of its own that is kept
    between runs: caches (fonts, shaders) stay warm, as on a user's machine,
    while the process starts cold every time."""

    def __init__(self, name, command, root, ui_dist=None, env_extra=None):
        self.name = name
        self.command = command
        self.sandbox = harness.Sandbox(os.path.join(root, name))
        self.env_extra = dict(env_extra or {})
        if command[0].endswith("bare_webview"):
            self.marker = os.path.join(self.sandbox.root, "ready")
            self.env_extra["BARE_READY_MARKER"] = self.marker
            if ui_dist:
                self.env_extra["BARE_PAGE_ROOT"] = ui_dist
        else:
            # The page's first call, get_app_config, creates the config folder.
            self.marker = self.sandbox.app_config_folder
        self.starts = []
        self.pss = []

    def run(self, display):
        if os.path.isdir(self.marker):
            os.rmdir(self.marker)
        env = dict(self.sandbox.env(display), **self.env_extra)
        elapsed, pss = one_start(self.command, env, self.marker)
        self.starts.append(elapsed)
        self.pss.append(pss)


def measure_starts(programs, display, runs):
    for program in programs:
        program.run(display)  # warm-up: first start of a new user fills caches
        program.starts.clear()
        program.pss.clear()
    for _ in range(runs):
        for program in programs:  # interleaved, so drift hits all alike
            program.run(display)


def measure_icon_font(display, runs):
    with tempfile.TemporaryDirectory(prefix="zembra-bench-", ignore_cleanup_errors=True) as root:
        app = harness.HostApp(harness.Sandbox(root), display)
        try:
            return app.session.execute_async("""
                const [path, runs, done] = arguments;
                (async () => {
                  const times = [];
                  let size = 0;
                  for (let run = 0; run < runs; run++) {
                    const started = performance.now();
                    const response = await fetch(path + "?run=" + run, { cache: "no-store" });
                    size = (await response.arrayBuffer()).byteLength;
                    times.push(performance.now() - started);
                  }
                  done({ times, size });
                })();""", ICON_FONT, runs)
        finally:
            app.close()


def machine():
    with open("/proc/cpuinfo") as cpuinfo:
        model = next((line.split(":", 1)[1].strip() for line in cpuinfo if line.startswith("model name")), "?")
    try:
        with open("/etc/debian_version") as version:
            debian = "Debian " + version.read().strip()
    except OSError:
        debian = platform.platform()
    return f"{os.cpu_count()} cores ({model}), {debian}, Xvfb, software rendering"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--zembra", default=os.path.join(ROOT, "build", "host", "zembra"))
    options = parser.parse_args()
    zembra = os.path.abspath(options.zembra)
    harness.ZEMBRA = zembra
    bare = os.path.join(ROOT, "build", "bench", "host", "bare_webview")
    build_bare_window(bare)

    ui_dist = os.path.join(ROOT, "ui", "dist")
    xvfb = harness.Xvfb()
    try:
        with tempfile.TemporaryDirectory(prefix="zembra-bench-", ignore_cleanup_errors=True) as root:
            programs = [Program("zembra", [zembra], root), Program("bare", [bare], root),
                        Program("bare-same-page", [bare], root, ui_dist),
                        # A configured address: no built-in service to start.
                        Program("zembra-no-service", [zembra], root,
                                env_extra={"ZEMBRA_SERVICE_URL": "http://127.0.0.1:9"})]
            measure_starts(programs, xvfb.display, options.runs)
        font = measure_icon_font(xvfb.display, options.runs)
    finally:
        xvfb.stop()

    zembra_run, bare_run, same_page_run, no_service_run = programs
    ms = lambda seconds: f"{seconds * 1000:.0f} ms"  # noqa: E731
    mib = lambda kib: f"{kib / 1024:.1f} MiB"  # noqa: E731
    print(f"Machine: {machine()}; {options.runs} runs each after one warm-up")
    print(f"Cold start, exec to first bridge call: zembra median {ms(statistics.median(zembra_run.starts))} "
          f"(min {ms(min(zembra_run.starts))}, max {ms(max(zembra_run.starts))}); bare window with a tiny page "
          f"median {ms(statistics.median(bare_run.starts))}; zembra without its built-in service "
          f"{ms(statistics.median(no_service_run.starts))}; target: zembra <= 400 ms")
    zembra_pss = statistics.median(zembra_run.pss)
    for baseline, label in ((bare_run, "bare window, tiny page"), (same_page_run, "bare window, same page")):
        base = statistics.median(baseline.pss)
        print(f"Memory PSS {SETTLE_SECONDS} s after ready, host + web processes: zembra {mib(zembra_pss)}, "
              f"{label} {mib(base)}, ratio {zembra_pss / base:.3f} (target <= 1.05)")
    print(f"Icon font ({font['size']} bytes) fetched by the page from zembra://app: median "
          f"{statistics.median(font['times']):.1f} ms (min {min(font['times']):.1f}, max {max(font['times']):.1f})")


if __name__ == "__main__":
    main()
