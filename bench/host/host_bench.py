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


def measure_starts(zembra, bare, display, runs):
    results = {"zembra": [], "bare": []}
    for _ in range(runs):
        for name in ("bare", "zembra"):  # interleaved, so drift hits both alike
            with tempfile.TemporaryDirectory(prefix="zembra-bench-", ignore_cleanup_errors=True) as root:
                sandbox = harness.Sandbox(root)
                env = sandbox.env(display)
                if name == "zembra":
                    # The page's first call, get_app_config, creates the config folder.
                    results[name].append(one_start([zembra], env, sandbox.app_config_folder))
                else:
                    env["BARE_READY_MARKER"] = os.path.join(root, "ready")
                    results[name].append(one_start([bare], env, env["BARE_READY_MARKER"]))
    return results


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

    xvfb = harness.Xvfb()
    try:
        starts = measure_starts(zembra, bare, xvfb.display, options.runs)
        font = measure_icon_font(xvfb.display, options.runs)
    finally:
        xvfb.stop()

    print(f"Machine: {machine()}; {options.runs} runs each")
    start_median = {name: statistics.median(t for t, _ in runs) for name, runs in starts.items()}
    pss_median = {name: statistics.median(p for _, p in runs) for name, runs in starts.items()}
    print(f"Cold start, exec to first bridge call: zembra median {start_median['zembra'] * 1000:.0f} ms "
          f"(min {min(t for t, _ in starts['zembra']) * 1000:.0f}, max {max(t for t, _ in starts['zembra']) * 1000:.0f}); "
          f"bare window median {start_median['bare'] * 1000:.0f} ms; target: zembra <= 400 ms")
    print(f"Memory PSS after {SETTLE_SECONDS} s, host + web processes: zembra median {pss_median['zembra'] / 1024:.1f} MiB, "
          f"bare window {pss_median['bare'] / 1024:.1f} MiB, ratio {pss_median['zembra'] / pss_median['bare']:.3f} "
          f"(target <= 1.05)")
    print(f"Icon font ({font['size']} bytes) fetched by the page from zembra://app: median "
          f"{statistics.median(font['times']):.1f} ms (min {min(font['times']):.1f}, max {max(font['times']):.1f})")


if __name__ == "__main__":
    main()
