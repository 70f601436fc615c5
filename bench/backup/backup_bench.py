#!/usr/bin/env python3
"""A long history's backup in the real window: export through the desktop's save dialog, then import
that file through the open dialog, each as a person does it (the path typed into the dialog).

Per run and way, from the key that closes the dialog: the time to the page's toast (total), the longest
the page's main thread went without running a queued task (a MessageChannel heartbeat), the longest gap
between animation frames (what a person sees as the window standing still), the longest WebDriver round
trip meanwhile (through the window's main loop and the page's thread), and whether a progress indication
showed.
Prints medians with the machine.

Run from the repository root after building the app (default build/host/zembra):
    python3 bench/backup/backup_bench.py [--transactions 100000] [--runs 3] [--zembra PATH]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "host", "tests", "e2e"))
import harness  # noqa: E402  (Xvfb, sandboxes, the WebDriver-driven app and its file dialogs)

GENERATOR = os.environ.get("ZEMBRA_DATASET_GENERATOR", os.path.join(ROOT, "..", "shared", "tools", "gen-dataset.py"))
ACCOUNT = "bench"
PROGRESS = "[data-testid=backup-progress]"

# From arming to stopping: every main-thread gap (a MessageChannel heartbeat) and every frame gap over 20 ms,
# each as [end, length] on the page's clock, and whether the progress showed.
ARM = """
const progress = arguments[0];
const watch = { tasks: [], frames: [], progressSeen: false, running: true, armedAt: performance.now() };
const beat = new MessageChannel();
let lastBeat = performance.now();
beat.port1.onmessage = () => {
  const at = performance.now();
  if (at - lastBeat > 20) watch.tasks.push([at, at - lastBeat]);
  lastBeat = at;
  if (watch.running) beat.port2.postMessage(null);
};
beat.port2.postMessage(null);
let lastFrame = performance.now();
const frame = (at) => {
  if (at - lastFrame > 20) watch.frames.push([at, at - lastFrame]);
  lastFrame = at;
  watch.progressSeen ||= !!document.querySelector(progress);
  if (watch.running) requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
window.__backupWatch = watch;
return watch.armedAt;
"""
STOP = "const watch = window.__backupWatch; watch.running = false; return watch;"
TOAST = "return document.querySelector('[data-testid=toast] .toast-text')?.textContent ?? null;"
DONE = {"export": ("Backup downloaded", "Резервная копия скачана"),
        "import": ("Data imported successfully", "Данные успешно импортированы")}


def machine():
    with open("/proc/cpuinfo") as info:
        model = next((line.split(":", 1)[1].strip() for line in info if line.startswith("model name")), "unknown CPU")
    load = os.getloadavg()[0]
    return f"{os.cpu_count()} x {model}, load average {load:.1f}"


def sign_in(app, sandbox, document_path):
    folder = os.path.join(sandbox.app_data_folder, "profiles", f"user_{ACCOUNT}")
    os.makedirs(folder, exist_ok=True)
    with open(document_path, "rb") as source, open(os.path.join(folder, "zembra_data.json"), "wb") as target:
        target.write(source.read())
    app.execute("localStorage.setItem('zembra_auth_user', arguments[0]);"
                "localStorage.setItem('zembra_auth_remember_me', 'true');"
                f"localStorage.setItem('zembra_currency_configured_{ACCOUNT}', 'true');"
                "location.reload();", json.dumps({"id": ACCOUNT, "email": "bench@example.org", "name": "Bench"}))

    def ready():
        try:
            return app.execute("return !!document.querySelector('[data-testid=main-shell]') && "
                               "!document.querySelector('[data-testid=loading-screen]');")
        except harness.WebDriverError as error:
            if error.error == "invalid session id":
                raise
            return False
    harness.wait_for(ready, timeout=900, interval=0.2, what="the main shell with the history")


def one_way(app, way, button, path):
    """One export or import through its dialog, timed from the key that closed the dialog: its figures, or None
    when the app died. The page's clock is matched to this one when the watch is armed."""
    armed_here = time.monotonic()
    armed_in_page = app.execute(ARM, PROGRESS)
    pressed = app.choose_in_file_dialog(button, path, saving=way == "export")
    pressed_in_page = armed_in_page + (pressed - armed_here) * 1000
    # Each look at the page is a WebDriver round trip through the window's own main loop and the page's
    # thread: the longest one is the longest the window could not be driven.
    round_trips = []

    def done():
        started = time.monotonic()
        # A window that cannot be driven for minutes is a figure here, not a failure.
        toast = app.session.call("POST", "/execute/sync", {"script": TOAST, "args": []}, timeout=900)
        round_trips.append(time.monotonic() - started)
        return toast in DONE[way]
    try:
        harness.wait_for(done, timeout=900, interval=0.02, what=f"the {way}'s toast")
    except harness.WebDriverError:
        return None
    total = time.monotonic() - pressed
    watch = app.execute(STOP)
    harness.wait_for(lambda: app.execute(TOAST) is None, timeout=30, what="the toast to go")

    def longest(gaps):
        # A gap that ended after the key, counted from then at most.
        return max([min(length, end - pressed_in_page) for end, length in gaps if end > pressed_in_page], default=0)
    return {"total": total * 1000, "task": longest(watch["tasks"]), "frame": longest(watch["frames"]),
            "round trip": max(round_trips) * 1000, "progress": watch["progressSeen"]}


def whole_history_joined(app, document_path):
    """The journal and the older transactions join after the first screen; a backup waits for them."""
    with open(document_path, encoding="utf-8") as source:
        document = json.load(source)
    expected = [len(document["transactions"]), len(document["activities"])]
    harness.wait_for(lambda: app.execute(f"const data = {harness.PAGE_STORE}.getState().data;"
                                         "return [data.transactions.length, data.activities.length];") == expected,
                     timeout=600, interval=0.5, what="the whole history in the page")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--transactions", type=int, default=100000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--zembra", default=os.path.join(ROOT, "build", "host", "zembra"))
    args = parser.parse_args()
    harness.ZEMBRA = os.path.abspath(args.zembra)
    if not os.path.isfile(harness.ZEMBRA):
        sys.exit(f"{harness.ZEMBRA} is not built")
    print(f"Machine: {machine()}")
    with tempfile.TemporaryDirectory(prefix="zembra-backup-bench-") as work:
        dataset = os.path.join(work, "history")
        subprocess.run([sys.executable, GENERATOR, str(args.transactions), dataset], check=True, stdout=subprocess.DEVNULL)
        document_path = os.path.join(dataset, "zembra_data.json")
        xvfb = harness.Xvfb()
        samples = {"export": [], "import": []}
        crashes = 0
        try:
            for run in range(args.runs):
                sandbox = harness.Sandbox(os.path.join(work, f"run-{run}"))
                app = harness.HostApp(sandbox, xvfb.display)
                try:
                    sign_in(app, sandbox, document_path)
                    whole_history_joined(app, document_path)
                    app.session.click(app.session.find("[data-testid=nav-settings]"))
                    harness.wait_for(lambda: app.execute("return !!document.querySelector('[data-testid=settings-export]');"),
                                     what="the settings page")
                    backup = os.path.join(work, f"backup-{run}.json")
                    for way, button in (("export", "[data-testid=settings-export]"), ("import", "[data-testid=settings-import]")):
                        figures = one_way(app, way, button, backup)
                        if figures is None:
                            crashes += 1
                            break
                        samples[way].append(figures)
                        print(f"  run {run + 1} {way}: " + ", ".join(f"{name} {value:.0f} ms" if name != "progress" else
                                                                     f"progress shown {value}" for name, value in figures.items()),
                              flush=True)
                finally:
                    app.close()
        finally:
            xvfb.stop()
        size_mb = os.path.getsize(document_path) / 1e6
        print(f"\n{args.transactions} transactions ({size_mb:.1f} MB document), medians of {args.runs} runs, "
              f"{crashes} crashed:")
        for way, figures in samples.items():
            if not figures:
                print(f"  {way}: no run finished")
                continue
            median = lambda name: statistics.median(sample[name] for sample in figures)  # noqa: E731
            shown = sum(sample["progress"] for sample in figures)
            print(f"  {way}: key closing the dialog to done {median('total'):.0f} ms; longest page main-thread task "
                  f"{median('task'):.0f} ms (worst {max(s['task'] for s in figures):.0f}); longest frame gap "
                  f"{median('frame'):.0f} ms; longest WebDriver round trip {median('round trip'):.0f} ms; "
                  f"progress shown in {shown} of {len(figures)}")


if __name__ == "__main__":
    main()
