# SPDX-License-Identifier: MIT
"""Desktops besides openbox for the end-to-end sessions: KWin on X11, and weston.

KWinDesktop is the suite's Desktop with KWin in openbox's place. WestonDesktop runs
weston inside the Desktop's Xvfb (its X11 back end with the software renderer, no GPU):
the game talks Wayland to weston, or X11 to weston's Xwayland, while the suite's input
and screenshots go to the Xvfb, where weston's output fills the screen. A Wayland client
has no window the X tools could find, so WaylandGame finds the game on the screenshot.
"""

import glob
import os
import re
import shutil
import subprocess

from xsession import (BLACK, CheckFailed, Desktop, Game, SCREEN_H, SCREEN_W, wait_for,
                      wait_still)


class KWinDesktop(Desktop):
    """Xvfb + KWin (X11), without compositing, so no GPU is needed."""

    def _start(self):
        super()._start()
        if shutil.which("kwin_x11") is None:
            raise RuntimeError("missing tool: kwin_x11 (package kwin-x11)")
        old = self.x(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"])
        self.procs.stop(self.wm)
        env = dict(self.env, KWIN_COMPOSE="N", QT_QUICK_BACKEND="software")
        env.pop("QT_QPA_PLATFORM", None)
        with open(os.path.join(self.tmp, "kwin.log"), "wb") as log:
            self.wm = self.procs.start(["kwin_x11", "--replace"], env=env, stdout=log,
                                       stderr=log, stdin=subprocess.DEVNULL)

        def kwin_manages():
            check = self.x(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"])
            wid = re.search(r"# (0x[0-9a-f]+)", check)
            return check != old and wid and "KWin" in self.x(
                ["xprop", "-id", wid.group(1), "_NET_WM_NAME"], check=False)
        wait_for("KWin manages the screen", kwin_manages)


class WestonDesktop(Desktop):
    """weston in the Xvfb; xwayland: with weston's Xwayland, whose display the game gets."""

    xwayland = False

    def _start(self):
        super()._start()
        if shutil.which("weston") is None:
            raise RuntimeError("missing tool: weston (package weston)")
        self.procs.stop(self.wm)   # weston's output window alone on the Xvfb
        self.wm = None
        # weston moves its pointer by the steps the X pointer makes in its window, from
        # its own corner 0,0: so the X pointer starts there too.
        self.input.move(0, 0)
        socket = "kvadrel-wayland"
        argv = ["weston", "--backend=x11-backend.so", "--use-pixman", "--idle-time=0",
                "--width=%d" % SCREEN_W, "--height=%d" % SCREEN_H, "--socket=" + socket]
        if self.xwayland:
            if shutil.which("Xwayland") is None:
                raise RuntimeError("missing tool: Xwayland (package xwayland)")
            argv.append("--xwayland")
        self.weston_log = os.path.join(self.tmp, "weston.log")
        with open(self.weston_log, "wb") as log:
            self.weston = self.procs.start(argv, env=self.env, stdout=log, stderr=log,
                                           stdin=subprocess.DEVNULL)
        runtime = self.env["XDG_RUNTIME_DIR"]
        wait_for("weston listens", lambda: os.path.exists(os.path.join(runtime, socket)))
        # The game's environment: the compositor, and no X display but weston's own.
        self.game_env = {k: v for k, v in self.env.items() if k not in ("DISPLAY", "QT_QPA_PLATFORM")}
        self.game_env["WAYLAND_DISPLAY"] = socket
        if self.xwayland:
            shown = wait_for("weston's Xwayland listens", lambda: re.search(
                rb"xserver listening on display (:\d+)", open(self.weston_log, "rb").read()))
            self.game_env["DISPLAY"] = shown.group(1).decode()
        # weston's desktop is drawn once its shell runs: its panel along the top.
        wait_for("weston's panel drawn", lambda: self.screenshot().px(SCREEN_W // 2, 8)
                 != self.screenshot().px(SCREEN_W // 2, SCREEN_H // 2))

    def xdotool(self, *args):
        """As on the plain desktop; pointer input first puts weston's pointer where the
        X pointer is. weston moves its pointer by the steps the X pointer makes in its
        window and stops it at the edges, so the two drift apart; at the far corner,
        reached from the near one, both are the same."""
        if args and args[0] == "mousemove" and not self.input.pointer()[2] & 0x1F00:
            self.input.move(0, 0)
            self.input.move(SCREEN_W - 1, SCREEN_H - 1)
        return super().xdotool(*args)

    def game_x(self, argv, check=True):
        """An X tool on weston's Xwayland."""
        r = subprocess.run(argv, env=self.game_env, capture_output=True, timeout=20)
        if check and r.returncode != 0:
            raise subprocess.CalledProcessError(r.returncode, argv, r.stdout, r.stderr)
        return r.stdout.decode("utf-8", "replace")


class WestonXwaylandDesktop(WestonDesktop):
    xwayland = True


# Qt's own title bar under Wayland: 30 pixels above the window, 3 at its sides, the
# buttons 18 wide, 5 apart and 8 from the right edge, centred in the bar.
CSD_TOP, CSD_SIDE, CSD_BUTTON, CSD_GAP, CSD_RIGHT = 30, 3, 18, 5, 8
MENU_BAR = 19


class WaylandGame(Game):
    """The game on WestonDesktop, found by its board on the screen."""

    def start(self, args=(), settled=None):
        env = self.desk.game_env
        with open(os.path.join(self.desk.tmp, "kvadrel.log"), "ab") as log:
            self.proc = self.desk.procs.start(self.wrapper + [self.exe] + list(args),
                                              cwd=self.cwd, env=env, stdout=log, stderr=log,
                                              stdin=subprocess.DEVNULL)
        self.pid = self.proc.pid
        self.origin = None
        # weston draws its pointer into the screen: out of the way of the board.
        self.desk.xdotool("mousemove", SCREEN_W - 1, SCREEN_H - 1)

        def painted():
            if self.proc.poll() is not None:
                raise CheckFailed("program starts", "exited with %s" % self.proc.returncode)
            found = self.boards()
            return found[0] if len(found) == 1 else None
        self.origin = wait_for("board painted", painted)
        self.desk.xdotool("mousemove", 2, SCREEN_H - 2)
        self.learn_digits_once_drawn()
        return self

    def client_geometry(self):
        """Before the board is found, the whole screen; then the menu bar and the client
        area below it."""
        if self.origin is None:
            return (0, 0, SCREEN_W, SCREEN_H)
        ox, oy = self.origin
        return (ox, oy - MENU_BAR, 540, 405 + MENU_BAR)

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def title_button(self, index):
        """Screen centre of a button of Qt's title bar: 0 close, 1 maximise, 2 minimise."""
        ox, oy = self.origin
        right = ox + 540 + CSD_SIDE - CSD_RIGHT
        x = right - CSD_BUTTON // 2 - index * (CSD_BUTTON + CSD_GAP)
        return (x, oy - MENU_BAR - CSD_TOP // 2)

    def click_title_button(self, index):
        self.mouse("mousemove", *self.title_button(index), "mousedown", 1, "mouseup", 1)
        self.pending = None

    def popups(self):
        return []   # no window of a Wayland client is seen from X

    def close_box(self):
        self.click_title_button(0)
        self.wait_exit("closed with the close box")

    def wait_exit(self, what):
        super().wait_exit(what)
        # weston fades a closed window out, or under load shows it a while longer; the
        # next game is found once it is gone.
        self.origin = None
        wait_still("the closed window leaves the screen", self.boards, accept=lambda b: not b)

    def boards(self):
        """Client origins of every board on the screen: the top rows of their black
        375-pixel backing panels, black down their left edge."""
        img = self.desk.screenshot()
        w, data, black = img.w, img.data, b"\0" * (3 * 375)
        found = []
        for y in range(0, img.h - 375):
            row = data[3 * w * y:3 * w * (y + 1)]
            at = row.find(black)
            while at >= 0:
                x = at // 3
                if at % 3 == 0 and (x == 0 or img.px(x - 1, y) != BLACK) and \
                        (x + 375 >= w or img.px(x + 375, y) != BLACK) and \
                        (y == 0 or img.px(x, y - 1) != BLACK) and \
                        all(img.px(x, y + k) == BLACK for k in range(0, 375, 7)):
                    found.append((x - 6, y - 8))
                at = row.find(black, at + 3 * 375 if at % 3 == 0 else at + 1)
        return found


def qt_platform_dirs():
    """The folders Qt takes its platform plugins from on this system."""
    return sorted(glob.glob("/usr/lib/*/qt6/plugins/platforms"))
