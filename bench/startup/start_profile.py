#!/usr/bin/env python3
"""Where a Zembra start's time goes at one history size, from the page's start-up marks (zembra:*):
exec -> navigation start -> the page's document received and parsed -> page script -> document fetched -> document parsed -> document shown
(the shell usable; the loading cover starts to fade) -> cover gone. Then, in the same window, the
document is fetched again a few times, as the page reads it, and each step timed alone: the host's
answer (its model is loaded by then), the body read and decoded piece by piece, the pieces joined and
JSON.parse, which bound what any start can reach.

Starts go through WebDriver (the app runs with --automation), so exec is the session request.
With --screen the screen is streamed during each start as startup_bench.py does, and the row
"on the screen" tells when the settled look first showed (the page's marks say when the page drew
it; a gap between the two is the engine's way to the screen).
    python3 bench/startup/start_profile.py [--transactions 100000] [--starts 3] [--fetches 3] [--screen]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import startup_bench  # noqa: E402  (the bench account and history set-up)
from startup_bench import harness  # noqa: E402

STEPS = ["page-script", "document-requested", "document-answered", "document-fetched", "document-parsed", "document-shown", "cover-gone"]

# The page's own document: received, and parsed with its scripts still to run (WebKit keeps no
# resource timing for the app's scheme, so the script's own arrival is not seen).
NAVIGATION_STEPS = ["page-received", "dom-interactive"]
NAVIGATION_TIMES = ("const page = performance.getEntriesByType('navigation')[0];"
                    "return [['page-received', page.responseEnd], ['dom-interactive', page.domInteractive]];")

FETCH_ALONE = """
const [folder, done] = [arguments[0], arguments[arguments.length - 1]];
(async () => {
  const t0 = performance.now();
  const response = await fetch(`zembra://app/documents?dataDir=${encodeURIComponent(folder)}`);
  const t1 = performance.now();
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  const pieces = [];
  for (;;) {
    const { done: read, value } = await reader.read();
    if (read) break;
    pieces.push(decoder.decode(value, { stream: true }));
  }
  pieces.push(decoder.decode());
  const t2 = performance.now();
  const text = pieces.join("");
  const t3 = performance.now();
  JSON.parse(text);
  const t4 = performance.now();
  done([t1 - t0, t2 - t1, t3 - t2, t4 - t3]);
})();
"""


class ScreenWatch:
    """Streams the screen during one start and keeps when it first matched the settled look."""

    def __init__(self, helper, env, program):
        self.frames, self.program, self.ready_at = startup_bench.FrameStream(helper, env), program, None
        self.stopping = False
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()

    def _watch(self):
        while not self.stopping and self.ready_at is None:
            taken, frame = self.frames.next()
            if startup_bench.matches(frame, self.program):
                self.ready_at = taken

    def stop(self):
        self.stopping = True
        self.thread.join()
        self.frames.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--transactions", type=int, default=100000)
    parser.add_argument("--starts", type=int, default=3)
    parser.add_argument("--fetches", type=int, default=3)
    parser.add_argument("--screen", action="store_true", help="also time the settled look on the screen")
    parser.add_argument("--zembra", default=os.path.join(startup_bench.ROOT, "build", "host", "zembra"))
    args = parser.parse_args()
    harness.ZEMBRA = os.path.abspath(args.zembra)
    print(f"Machine: {startup_bench.machine()}")
    with tempfile.TemporaryDirectory(prefix="zembra-start-profile-") as work:
        dataset = os.path.join(work, "history")
        subprocess.run([sys.executable, startup_bench.GENERATOR, str(args.transactions), dataset], check=True,
                       stdout=subprocess.DEVNULL)
        xvfb = harness.Xvfb()
        try:
            sandbox = harness.Sandbox(os.path.join(work, "zembra"))
            helper = os.path.join(startup_bench.ROOT, "build", "bench", "startup", "screen_frames")
            program = None
            if args.screen:
                startup_bench.build_frames_helper(helper)
                reference = startup_bench.prepare_zembra(sandbox, xvfb.display, dataset,
                                                         5 + args.transactions / 10000, helper)
                program = startup_bench.Program("Zembra", [], sandbox.env(xvfb.display), reference,
                                                startup_bench.window_box(reference))
            else:
                startup_bench.place_history(sandbox, dataset)
                app = harness.HostApp(sandbox, xvfb.display)
                startup_bench.sign_in(app)
                app.close()
            marks = {step: [] for step in ["navigation-start", *NAVIGATION_STEPS, *STEPS, *(["on the screen"] if args.screen else [])]}
            alone = []
            for start in range(args.starts):
                time.sleep(1)
                watch = ScreenWatch(helper, program.env, program) if program else None
                exec_at, exec_monotonic = time.time() * 1000, time.monotonic()
                app = harness.HostApp(sandbox, xvfb.display)
                harness.wait_for(lambda: app.execute("return performance.getEntriesByName('zembra:cover-gone').length > 0"),
                                 timeout=300, interval=0.5, what="the start to finish")
                if watch:
                    harness.wait_for(lambda: watch.ready_at is not None, timeout=60, interval=0.1,
                                     what="the settled look on the screen")
                    watch.stop()
                    marks["on the screen"].append((watch.ready_at - exec_monotonic) * 1000)
                origin, entries = app.execute("return [performance.timeOrigin, performance.getEntriesByType('mark')"
                                              ".map((mark) => [mark.name, mark.startTime])];")
                marks["navigation-start"].append(origin - exec_at)
                for name, at in app.execute(NAVIGATION_TIMES):
                    marks[name].append(origin - exec_at + at)
                for name, at in entries:
                    if name.startswith("zembra:"):
                        marks[name.removeprefix("zembra:")].append(origin - exec_at + at)
                folder = f"user_{startup_bench.ACCOUNT_ID}"
                if start == args.starts - 1:
                    alone = [app.session.execute_async(FETCH_ALONE, folder) for _ in range(args.fetches)]
                app.close()
            size_mb = os.path.getsize(os.path.join(dataset, "zembra_data.json")) / 1e6
            print(f"\n{args.transactions} transactions ({size_mb:.1f} MB), medians of {args.starts} starts, ms from exec:")
            previous = 0.0
            for step, times in marks.items():
                at = statistics.median(times)
                print(f"  {step:<18} {at:8.0f}  (+{at - previous:.0f})")
                previous = at
            print(f"The document fetched again in the last window, medians of {args.fetches}, ms:")
            for index, what in enumerate(["host answer", "body read and decoded", "pieces joined", "JSON.parse"]):
                print(f"  {what:<18} {statistics.median(row[index] for row in alone):8.0f}")
        finally:
            xvfb.stop()


if __name__ == "__main__":
    main()
