#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Start-up benchmark driver: a private Xvfb without a window manager, startup_timer
on the floor program (a bare window, and the same window with the game's kinds of
widgets in Qt's own classes) and on a copy of kvadrel in a temporary folder (so no ini
file of an earlier session changes its start), medians printed side by side. The ratio
that counts is the settled picture's against the floor with widgets. With --probe, one
more start of each program counts its X round trips before the picture settled
(xcb_roundtrips.so). With --instructions, one more start under callgrind counts the
instructions the program runs to its first picture: a figure that the machine's other
load does not change, where the times do.

    run_startup_bench.py --timer T --floor F --kvadrel K [--runs N] [--probe SO]
                         [--instructions]
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The X server is started as the end-to-end suite starts its own.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "e2e"))
from xsession import Processes, start_xvfb  # noqa: E402


def measure(timer, program, runs, env):
    """Per-run (map ms, first picture ms, settled ms, VmHWM kB) of one startup_timer run."""
    out = subprocess.run([timer, "--runs", str(runs), "--warmup", "1", "--"] + program,
                         env=env, capture_output=True, text=True, timeout=600)
    if out.returncode != 0:
        sys.stderr.write(out.stderr)
        raise RuntimeError("startup_timer failed on " + program)
    rows = []
    for line in out.stdout.splitlines():
        f = line.split()
        if f and f[0] == "run":
            rows.append((float(f[3]), float(f[7]), float(f[10]), int(f[13])))
    return rows


def round_trips(timer, program, probe, env, tmp):
    """X round trips of one start of the program before its picture settled."""
    log = os.path.join(tmp, "round-trips")
    if os.path.exists(log):
        os.remove(log)
    out = subprocess.run([timer, "--runs", "1", "--warmup", "0", "--", "env",
                          "LD_PRELOAD=" + probe, "KVADREL_XCB_COUNT=" + log] + program,
                         env=env, capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        sys.stderr.write(out.stderr)
        raise RuntimeError("startup_timer failed on " + " ".join(program))
    settled = [float(f[16]) for f in (line.split() for line in out.stdout.splitlines())
               if f and f[0] == "run"][0]
    with open(log) as f:
        return sum(1 for line in f if float(line) <= settled)


def instructions(program, env, tmp):
    """Instructions of one start of the program to its first picture, under callgrind:
    its counts are dumped after Qt's first paint and flush of a window, and the program is
    ended once that dump is written."""
    out = os.path.join(tmp, "callgrind.out")
    for f in os.listdir(tmp):
        if f.startswith("callgrind.out"):
            os.remove(os.path.join(tmp, f))
    p = subprocess.Popen(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
                          "--dump-after=QWidgetRepaintManager::paintAndFlush*"] + program,
                         env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         start_new_session=True)
    first = out + ".1"
    deadline = time.monotonic() + 120
    total = None
    try:
        while total is None and time.monotonic() < deadline and p.poll() is None:
            if os.path.exists(first):
                with open(first) as f:
                    for line in f:
                        if line.startswith("totals:"):
                            total = int(line.split()[1])
            if total is None:
                time.sleep(0.1)
    finally:
        if p.poll() is None:
            os.killpg(p.pid, signal.SIGTERM)
        p.wait(timeout=60)
    if total is None:
        raise RuntimeError("no first picture under callgrind from " + " ".join(program))
    return total


def median(values):
    v = sorted(values)
    n = len(v)
    return v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--timer", required=True)
    ap.add_argument("--floor", required=True)
    ap.add_argument("--kvadrel", required=True)
    ap.add_argument("--runs", type=int, default=21)
    ap.add_argument("--probe")
    ap.add_argument("--instructions", action="store_true")
    a = ap.parse_args()

    tmp = tempfile.mkdtemp(prefix="kvadrel-bench-")
    procs = Processes()
    try:
        appdir = os.path.join(tmp, "app")
        home = os.path.join(tmp, "home")
        os.makedirs(appdir)
        os.makedirs(home, mode=0o700)
        game = os.path.join(appdir, "kvadrel")
        shutil.copy2(a.kvadrel, game)
        _, display = start_xvfb(procs, tmp)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "WAYLAND", "XDG_", "DBUS_SESSION"))}
        env.update(DISPLAY=display, HOME=home, XDG_RUNTIME_DIR=home, QT_QPA_PLATFORM="xcb")
        env.pop("XAUTHORITY", None)

        # Alternate the programs in short rounds, so that a busy spell of the
        # machine weighs on both alike.
        rounds = max(1, (a.runs + 2) // 3)
        per_round = -(-a.runs // rounds)
        programs = {"floor": [a.floor], "floor+widgets": [a.floor, "--widgets"],
                    "kvadrel": [game]}
        results = {name: [] for name in programs}
        for _ in range(rounds):
            for name, argv in programs.items():
                results[name] += measure(a.timer, argv, per_round, env)

        trips = {name: round_trips(a.timer, argv, a.probe, env, tmp) if a.probe else None
                 for name, argv in programs.items()}

        counted = {name: instructions(argv, env, tmp) if a.instructions else None
                   for name, argv in programs.items()}

        med = {name: tuple(median(r[k] for r in rows) for k in range(4))
               for name, rows in results.items()}
        print("%-22s %5s %10s %14s %14s %11s %13s %12s" % (
            "", "runs", "map (ms)", "first pic (ms)", "settled (ms)", "VmHWM (MB)",
            "X round trips", "instr. (M)"))
        for name in programs:
            m, p, st, h = med[name]
            print("%-22s %5d %10.1f %14.1f %14.1f %11.1f %13s %12s" % (
                name, len(results[name]), m, p, st, h / 1024,
                "-" if trips[name] is None else trips[name],
                "-" if counted[name] is None else "%.1f" % (counted[name] / 1e6)))
        k = med["kvadrel"]
        for name in ("floor", "floor+widgets"):
            f = med[name]
            print("%-22s %5s %9.2fx %13.2fx %13.2fx %+11.1f %+13s %11s" % (
                "kvadrel/" + name, "", k[0] / f[0], k[1] / f[1], k[2] / f[2], (k[3] - f[3]) / 1024,
                "-" if trips[name] is None else trips["kvadrel"] - trips[name],
                "-" if counted[name] is None else
                "%.3fx" % (counted["kvadrel"] / counted[name])))
        print("medians; %d cores usable; Xvfb without a window manager"
              % len(os.sched_getaffinity(0)))
    finally:
        procs.stop_all()
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
