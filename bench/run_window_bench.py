#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
""""Новая" through the real window, twice: on Qt's offscreen platform, where nothing
leaves the process, and through xcb on a private Xvfb, where every repaint of the
progress bar reaches an X server as it would on a desktop.

    run_window_bench.py --bench kvadrel_bench_window [--runs N] [--wm]

--wm runs openbox on the Xvfb as well, as the end-to-end suite does.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

# The X server and the window manager are started as the end-to-end suite starts its own.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from xsession import Processes, start_xvfb  # noqa: E402


def run(bench, runs, env):
    out = subprocess.run([bench, str(runs)], env=env, capture_output=True, text=True,
                         timeout=600)
    if out.returncode != 0:
        sys.stderr.write(out.stderr)
        raise RuntimeError("%s failed on %s" % (bench, env.get("QT_QPA_PLATFORM")))
    sys.stdout.write(out.stdout)
    sys.stdout.flush()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bench", required=True)
    ap.add_argument("--runs", type=int, default=100)
    ap.add_argument("--wm", action="store_true")
    a = ap.parse_args()

    base = {k: v for k, v in os.environ.items()
            if not k.startswith(("QT_", "WAYLAND", "XDG_", "DBUS_SESSION"))}
    base.pop("DISPLAY", None)
    tmp = tempfile.mkdtemp(prefix="kvadrel-bench-")
    procs = Processes()
    try:
        home = os.path.join(tmp, "home")
        os.makedirs(home, mode=0o700)
        base.update(HOME=home, XDG_RUNTIME_DIR=home)
        run(a.bench, a.runs, dict(base, QT_QPA_PLATFORM="offscreen"))
        print()
        _, display = start_xvfb(procs, tmp)
        env = dict(base, DISPLAY=display, QT_QPA_PLATFORM="xcb")
        env.pop("XAUTHORITY", None)
        if a.wm:
            procs.start(["openbox", "--sm-disable"], env=env, stdin=subprocess.DEVNULL,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        run(a.bench, a.runs, env)
        print("milliseconds per \"Новая\"; xcb on Xvfb %s a window manager"
              % ("with" if a.wm else "without"))
    finally:
        procs.stop_all()
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
