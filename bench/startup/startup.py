#!/usr/bin/env python3
"""Start-up to the first frame: the application on a library, on no library, and a minimal Qt Quick
window, each started in turn, several rounds. Run it inside scripts/with-test-services (a private
session bus and keyring, HOME in a temporary folder), on the bench build:

    scripts/with-test-services bench/startup/startup.py [--rounds 7]

The floors, built from bench/startup/MinimalQuickWindow.cpp: the minimal window
(minimal_quick_window); the same with what the application cannot do without (minimal_controls_window:
QApplication, the Basic style of Qt Quick Controls, an ApplicationWindow with one Button); and that
one linked against every library the application links (minimal_controls_window_linked). Ratios are
to the first.

Each start is timed from the moment the process is started to the first frame its render loop
reports ("frame rendered", Qt's qt.scenegraph.time.renderloop log), on the offscreen platform with
the software renderer, as in the GUI tests. At that moment the process's resident memory (VmRSS)
and its peak (VmHWM) are read from /proc, and the resident memory again --settle seconds later
(the application's first screen after the loading screen built); then the process is ended
(SIGTERM, SIGKILL after 10 s) and the next starts. The file cache is warm (every start after the first reads cached files).
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def memory_of(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                fields[key] = int(value.split()[0]) / 1024.0  # MB
    return fields


def start_once(command, data_home, settle):
    env = dict(os.environ)
    env.update({
        "QT_QPA_PLATFORM": "offscreen",
        "QT_QUICK_BACKEND": "software",
        "QT_LOGGING_RULES": "qt.scenegraph.time.renderloop.debug=true",
        "XDG_DATA_HOME": data_home,
    })
    first = threading.Event()
    began = time.monotonic()
    child = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             text=True, errors="replace")
    result = {}

    def watch():
        for line in child.stderr:
            if not first.is_set() and "frame rendered" in line.lower():
                result["seconds"] = time.monotonic() - began
                try:
                    result.update(memory_of(child.pid))
                except OSError:
                    pass
                first.set()

    reader = threading.Thread(target=watch, daemon=True)
    reader.start()
    if not first.wait(60):
        child.kill()
        child.wait()
        raise RuntimeError(f"no first frame within 60 s: {command}")
    # What the process holds once the start has settled: the application's first screen after
    # the loading screen is built, the search index checked.
    time.sleep(settle)
    try:
        result["settled"] = memory_of(child.pid)["VmRSS"]
    except (OSError, KeyError):
        pass
    child.send_signal(signal.SIGTERM)
    try:
        child.wait(10)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
    reader.join(5)
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", default=os.path.join(ROOT, "build/bench/bin/nolari"))
    parser.add_argument("--minimal", default=os.path.join(ROOT, "build/bench/bench/startup/minimal_quick_window"))
    parser.add_argument("--controls", default=os.path.join(ROOT, "build/bench/bench/startup/minimal_controls_window"))
    parser.add_argument("--linked", default=os.path.join(ROOT, "build/bench/bench/startup/minimal_controls_window_linked"))
    parser.add_argument("--library", default=os.environ.get("NOLARI_STARTUP_LIBRARY",
                                                            "/tmp/nolari-bench-library-indexed.sqlite"),
                        help="the library to start on (linked, not copied; the store benchmark's indexed copy)")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--settle", type=float, default=2.0,
                        help="seconds after the first frame at which the resident memory is read again")
    parser.add_argument("--before", help="another build of the application (an earlier commit's "
                                         "bin/nolari), started in the same rounds for a side-by-side ratio")
    arguments = parser.parse_args()
    if not os.path.exists(arguments.library):
        sys.exit(f"{arguments.library} is missing: run build/bench/bench/store/store_bench first")

    work = tempfile.mkdtemp(prefix="nolari-startup-")
    try:
        library_home = os.path.join(work, "library")
        os.makedirs(os.path.join(library_home, "Nolari"))
        os.symlink(os.path.abspath(arguments.library), os.path.join(library_home, "Nolari", "nolari.sqlite"))
        kinds = [
            ("minimal Qt Quick window", [arguments.minimal], None),
            ("+ Controls, Basic style, QApplication", [arguments.controls], None),
            ("+ the application's libraries", [arguments.linked], None),
            ("application, no library yet", [arguments.app], None),
            ("application, 10,000-call library", [arguments.app], library_home),
        ]
        if arguments.before:
            kinds += [
                ("before: application, no library yet", [arguments.before], None),
                ("before: application, 10,000-call library", [arguments.before], library_home),
            ]
        figures = {name: [] for name, _, _ in kinds}
        for _ in range(arguments.rounds + 1):  # the first round warms the file cache, not counted
            for name, command, home in kinds:
                # Without a library, a new empty data folder each time: the library is created.
                figures[name].append(start_once(command, home or tempfile.mkdtemp(dir=work), arguments.settle))
        floor = None
        print(f"{'start':42} {'first frame ms':>17} {'ratio':>6} {'RSS MB':>7} {'ratio':>6} "
              f"{'peak MB':>8} {'settled MB':>10} {'ratio':>6}")
        for name, _, _ in kinds:
            runs = figures[name][1:]
            seconds = statistics.median(r["seconds"] for r in runs)
            rss = statistics.median(r.get("VmRSS", 0.0) for r in runs)
            peak = statistics.median(r.get("VmHWM", 0.0) for r in runs)
            settled = statistics.median(r.get("settled", 0.0) for r in runs)
            if floor is None:
                floor = (seconds, rss, settled)
            spread = f"({min(r['seconds'] for r in runs) * 1000:.0f}-{max(r['seconds'] for r in runs) * 1000:.0f})"
            print(f"{name:42} {seconds * 1000:6.0f} {spread:>10} {seconds / floor[0]:5.2f}x {rss:7.1f} "
                  f"{rss / floor[1]:5.2f}x {peak:8.1f} {settled:10.1f} {settled / floor[2]:5.2f}x")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
