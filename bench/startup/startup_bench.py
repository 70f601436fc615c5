#!/usr/bin/env python3
"""Cold start, seen from outside: exec -> the window showing the loaded history, ready to use, for
Zembra (a signed-in account whose document is the generated history; ready = the main shell drawn)
and HomeBank (Debian's package, opening the same history from the generator's .xhb; ready = its
main window drawn with the accounts), interleaved round by round in one run on one Xvfb screen
with a bare WebKitGTK window showing one line of text (the floor of any WebKitGTK app here).

"Seen on the screen": a helper streams the X screen; a start is ready at the first frame that
matches that program's settled look (a reference frame taken after a start driven to the main
shell and left to settle) on at least 97 % of the window's pixels, so moving decoration does not
count and a loading screen never passes. Then, at the largest size, Zembra is started again until
it has been started `--starts` times there, counting crashes (an exit before ready or within the
settle time after it). Prints medians with the machine.

Run from the repository root after building build/host/zembra (Debian packages homebank, xvfb):
    python3 bench/startup/startup_bench.py [--sizes 10000,100000] [--rounds 7] [--starts 20] [--against BUILD]
--against starts another Zembra build on the same account and history right after Zembra in every
round: an A/B of two builds, which on a shared machine tells a change from the load's drift.
"""

import argparse
import json
import os
import platform
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

import numpy

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "host", "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "bench", "host"))
import harness  # noqa: E402  (Xvfb, sandboxes and the WebDriver-driven app)
from host_bench import build_bare_window  # noqa: E402  (the bare WebKitGTK window)

GENERATOR = os.path.join(ROOT, "..", "shared", "tools", "gen-dataset.py")
FRAMES_SOURCE = os.path.join(ROOT, "bench", "startup", "screen_frames.c")
ACCOUNT_ID = "bench"
MATCHING_SHARE = 0.97
# Per channel: antialiasing and the background's drifting points stay under this; a different screen does not.
PIXEL_TOLERANCE = 24
# Text, figures and icons: the reference's pixels this far from its most common colour. Without them a
# dark window matches a black screen or a loading cover on 97 % of its pixels, since what it shows
# covers only 2-3 % of them.
INK_DISTANCE = 64
INK_MATCHING_SHARE = 0.95
AFTER_READY_SECONDS = 2


def build_frames_helper(output):
    if os.path.exists(output) and os.path.getmtime(output) >= os.path.getmtime(FRAMES_SOURCE):
        return
    os.makedirs(os.path.dirname(output), exist_ok=True)
    subprocess.run(["cc", "-O2", "-o", output, FRAMES_SOURCE, "-lX11"], check=True)


class FrameStream:
    """Screen frames with the CLOCK_MONOTONIC time each was taken."""

    def __init__(self, helper, env):
        self.process = subprocess.Popen([helper], env=env, stdout=subprocess.PIPE, bufsize=0)

    def _read(self, size):
        chunks, left = [], size
        while left:
            chunk = self.process.stdout.read(left)
            if not chunk:
                raise RuntimeError("the screen reader stopped")
            chunks.append(chunk)
            left -= len(chunk)
        return b"".join(chunks)

    def next(self):
        taken, width, height = struct.unpack("=dII", self._read(16))
        pixels = numpy.frombuffer(self._read(width * height * 4), dtype=numpy.uint8)
        return taken, pixels.reshape(height, width, 4)[:, :, :3]

    def close(self):
        self.process.stdout.close()
        harness.stop(self.process)


def window_box(frame):
    """The bounding box of everything drawn on the black root window."""
    drawn = frame.max(axis=2) > 0
    rows, columns = numpy.flatnonzero(drawn.any(axis=1)), numpy.flatnonzero(drawn.any(axis=0))
    if rows.size == 0:
        raise RuntimeError("the reference frame is empty")
    return slice(rows[0], rows[-1] + 1), slice(columns[0], columns[-1] + 1)


def save_frame(frame, path):
    """Writes a frame as a PPM image, to see what a program's settled look was."""
    height, width = frame.shape[:2]
    with open(path, "wb") as out:
        out.write(f"P6 {width} {height} 255\n".encode())
        out.write(frame[:, :, ::-1].tobytes())  # the X image is BGR


def ink_of(reference, box):
    """The pixels of the reference that show something: far from its most common colour."""
    pixels = reference[box].astype(numpy.int16)
    colours, counts = numpy.unique(pixels.reshape(-1, 3), axis=0, return_counts=True)
    background = colours[counts.argmax()]
    return numpy.abs(pixels - background).max(axis=2) > INK_DISTANCE


def matches(frame, program):
    difference = numpy.abs(frame[program.box].astype(numpy.int16) - program.reference[program.box].astype(numpy.int16))
    close = difference.max(axis=2) <= PIXEL_TOLERANCE
    return close.mean() >= MATCHING_SHARE and close[program.ink].mean() >= INK_MATCHING_SHARE


class Program:
    def __init__(self, name, command, env, reference, box):
        self.name, self.command, self.env, self.reference, self.box = name, command, env, reference, box
        self.ink = ink_of(reference, box)
        self.times, self.crashes, self.starts = [], 0, 0


def stop_group(process):
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


def wait_for_blank_screen(helper, env):
    frames = FrameStream(helper, env)
    try:
        harness.wait_for(lambda: frames.next()[1].max() == 0, timeout=20, interval=0, what="the screen to clear")
    finally:
        frames.close()


def one_start(program, helper, timeout):
    """Seconds from exec to the first frame matching the settled look; None when the program died."""
    frames = FrameStream(helper, program.env)
    started = time.monotonic()
    log = open(os.path.join(tempfile.gettempdir(), f"startup-bench-{program.name}.log"), "ab")
    process = subprocess.Popen(program.command, env=program.env, stdout=log, stderr=log, start_new_session=True)
    program.starts += 1
    try:
        while True:
            taken, frame = frames.next()
            if process.poll() is not None:
                program.crashes += 1
                return None
            if taken >= started and matches(frame, program):
                break
            if time.monotonic() - started > timeout:
                raise TimeoutError(f"{program.name} did not reach its settled look in {timeout} s")
        elapsed = taken - started
        frames.close()
        time.sleep(AFTER_READY_SECONDS)
        if process.poll() is not None:
            program.crashes += 1
            return None
        program.times.append(elapsed)
        return elapsed
    finally:
        frames.close()
        stop_group(process)
        log.close()
        wait_for_blank_screen(helper, program.env)


def settled_frame(helper, env, settle_seconds):
    frames = FrameStream(helper, env)
    try:
        time.sleep(settle_seconds)
        deadline = time.monotonic() + 0.5
        frame = None
        while time.monotonic() < deadline:
            frame = frames.next()[1]
        return frame.copy()
    finally:
        frames.close()


def prepare_zembra(sandbox, display, dataset, settle_seconds, helper, attempts=3, spelling="page"):
    """Signs the bench account in, puts the history in its folder, and takes the settled main shell;
    a start that crashes on the way is tried again (and reported)."""
    for attempt in range(1, attempts + 1):
        try:
            return prepare_zembra_once(sandbox, display, dataset, settle_seconds, helper, spelling)
        except (harness.WebDriverError, TimeoutError) as error:
            print(f"  preparing Zembra, attempt {attempt}: {error}", file=sys.stderr)
    raise RuntimeError("Zembra did not reach its main shell in any preparing start")


def place_history(sandbox, dataset, spelling="page"):
    """Puts the generated history in the bench account's data folder: by default as the app writes it (the
    generator spells numbers as 1762.0, which the app writes as 1762 at its first save), or as generated."""
    folder = os.path.join(sandbox.app_data_folder, "profiles", f"user_{ACCOUNT_ID}")
    os.makedirs(folder, exist_ok=True)
    source, target = os.path.join(dataset, "zembra_data.json"), os.path.join(folder, "zembra_data.json")
    if spelling == "generated":
        shutil.copyfile(source, target)
        return
    script = ("const fs = require('fs');"
              "fs.writeFileSync(process.argv[2], JSON.stringify(JSON.parse(fs.readFileSync(process.argv[1], 'utf8')), null, 2));")
    subprocess.run(["node", "-e", script, source, target], check=True)


def sign_in(app):
    """Stores the bench account as signed in, with no tokens: the start-up sync ends at once."""
    user = {"id": ACCOUNT_ID, "email": "bench@example.org", "name": "Bench"}
    app.execute(
        "localStorage.setItem('zembra_auth_user', arguments[0]);"
        "localStorage.setItem('zembra_auth_remember_me', 'true');"
        f"localStorage.setItem('zembra_currency_configured_{ACCOUNT_ID}', 'true');",
        json.dumps(user))


def prepare_zembra_once(sandbox, display, dataset, settle_seconds, helper, spelling):
    place_history(sandbox, dataset, spelling)
    app = harness.HostApp(sandbox, display)
    try:
        sign_in(app)
        app.execute("location.reload();")

        def main_shell_shown():
            try:
                return app.execute("return !!document.querySelector('[data-testid=main-shell]') && "
                                   "!document.querySelector('[data-testid=loading-screen]');")
            except harness.WebDriverError as error:
                if error.error == "invalid session id":  # the session ended: the app crashed
                    raise
                return False  # while the page reloads

        harness.wait_for(main_shell_shown, timeout=600, interval=0.2, what="the main shell with the history")
        frame = settled_frame(helper, app.env, settle_seconds)
        app.execute("return 1;")  # still alive after settling
        return frame
    finally:
        app.close()


def prepare_program(command, env, settle_seconds, helper):
    """A program started and left to settle: its settled look."""
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        return settled_frame(helper, env, settle_seconds)
    finally:
        stop_group(process)
        wait_for_blank_screen(helper, env)


# One line of text in the app's colours: what a bare WebKitGTK window needs to put anything on the screen.
BARE_TEXT_PAGE = ('<!doctype html><html><head><meta charset="utf-8"><title>bare</title></head>'
                  '<body style="margin:0;background:#111318;color:#e2e2e9;font:16px sans-serif">'
                  '<p style="padding:24px">A bare WebKitGTK window, one line of text</p></body></html>')


def bare_window_program(work, env, settle_seconds, helper):
    binary = os.path.join(ROOT, "build", "bench", "host", "bare_webview")
    build_bare_window(binary)
    page = os.path.join(work, "bare-page")
    os.makedirs(page, exist_ok=True)
    with open(os.path.join(page, "index.html"), "w") as out:
        out.write(BARE_TEXT_PAGE)
    env = dict(env, BARE_PAGE_ROOT=page)
    reference = prepare_program([binary], env, settle_seconds, helper)
    return Program("bare WebKitGTK", [binary], env, reference, window_box(reference))


def peer_programs(work, dataset, display, settle_seconds, helper, size):
    """HomeBank opening the same history, and the bare WebKitGTK window."""
    homebank_env = harness.Sandbox(os.path.join(work, f"homebank-{size}")).env(display)
    xhb = os.path.join(dataset, "homebank.xhb")
    reference = prepare_program(["homebank", xhb], homebank_env, settle_seconds, helper)
    homebank = Program("HomeBank", ["homebank", xhb], homebank_env, reference, window_box(reference))
    return [homebank, bare_window_program(work, homebank_env, settle_seconds, helper)]


def machine():
    model = "unknown CPU"
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as info:
        memory_gb = int(info.readline().split()[1]) / 2**20
    debian = open("/etc/debian_version").read().strip() if os.path.exists("/etc/debian_version") else "?"
    return f"{os.cpu_count()} x {model}, Debian {debian}, {memory_gb:.0f} GB RAM, kernel {platform.release()}"


def describe(program):
    if not program.times:
        return f"{program.name}: no start reached ready ({program.crashes} of {program.starts} crashed)"
    median = statistics.median(program.times) * 1000
    spread = f"{min(program.times) * 1000:.0f}-{max(program.times) * 1000:.0f}"
    return (f"{program.name}: median {median:.0f} ms (range {spread} ms, {len(program.times)} starts, "
            f"{program.crashes} of {program.starts} crashed)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sizes", default="10000,100000")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--starts", type=int, default=20, help="Zembra starts at the largest size, crashes counted")
    parser.add_argument("--zembra", default=os.path.join(ROOT, "build", "host", "zembra"))
    parser.add_argument("--against", help="another Zembra build, started after Zembra in every round")
    parser.add_argument("--builds-only", action="store_true",
                        help="start Zembra (and --against) only, without HomeBank and the bare window")
    parser.add_argument("--spelling", choices=["page", "generated"], default="page",
                        help="the history as the app writes it (default), or as the generator spells it")
    args = parser.parse_args()
    harness.ZEMBRA = os.path.abspath(args.zembra)
    if not os.path.isfile(harness.ZEMBRA):
        sys.exit(f"{harness.ZEMBRA} is not built")
    if not args.builds_only and not shutil.which("homebank"):
        sys.exit("HomeBank is not installed (apt-get install homebank)")
    helper = os.path.join(ROOT, "build", "bench", "startup", "screen_frames")
    build_frames_helper(helper)
    sizes = [int(size) for size in args.sizes.split(",")]
    print(f"Machine: {machine()}")
    with tempfile.TemporaryDirectory(prefix="zembra-startup-bench-") as work:
        xvfb = harness.Xvfb()
        try:
            for size in sizes:
                dataset = os.path.join(work, f"history-{size}")
                subprocess.run([sys.executable, GENERATOR, str(size), dataset], check=True, stdout=subprocess.DEVNULL)
                settle = 5 + size / 10000
                sandbox = harness.Sandbox(os.path.join(work, f"zembra-{size}"))
                zembra_env = sandbox.env(xvfb.display)
                reference = prepare_zembra(sandbox, xvfb.display, dataset, settle, helper, spelling=args.spelling)
                if os.environ.get("STARTUP_BENCH_FRAMES"):
                    save_frame(reference, os.path.join(os.environ["STARTUP_BENCH_FRAMES"], f"zembra-{size}.ppm"))
                zembra = Program("Zembra", [harness.ZEMBRA], zembra_env, reference, window_box(reference))
                others = [Program("the other build", [os.path.abspath(args.against)], zembra_env, reference,
                                  zembra.box)] if args.against else []
                peers = [] if args.builds_only else peer_programs(work, dataset, xvfb.display, settle, helper, size)
                timeout = 60 + size / 500
                for _ in range(args.rounds):
                    for program in (zembra, *others, *peers):
                        one_start(program, helper, timeout)
                if size == max(sizes):
                    while zembra.starts < args.starts:
                        one_start(zembra, helper, timeout)
                size_mb = os.path.getsize(os.path.join(dataset, "zembra_data.json")) / 1e6
                print(f"\n{size} transactions ({size_mb:.1f} MB document), exec to ready, interleaved:")
                for program in (zembra, *others, *peers):
                    print("  " + describe(program))
                for peer in (*others, *peers):
                    if zembra.times and peer.times:
                        ratio = statistics.median(zembra.times) / statistics.median(peer.times)
                        print(f"  Zembra / {peer.name}: {ratio:.2f}")
        finally:
            xvfb.stop()


if __name__ == "__main__":
    main()
