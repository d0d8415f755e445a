#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""End-to-end sessions of the real kvadrel binary on a private X desktop.

    kvadrel_e2e.py BINARY SESSION [--artifacts DIR] [--wine PREFIX]
    kvadrel_e2e.py --list [--wine]

Each session copies the binary into a fresh temporary folder, runs it from another
current directory, plays with real mouse and key input and checks what a player
sees (screenshots) and what the file system holds (kvadrel.ini beside the copy).
A failing check prints its name; the last screenshot is kept in DIR when given.
--list names the sessions of SESSIONS, one a line: ctest runs those, so a session is
registered there alone.

With --wine, BINARY is kvadrel.exe in its Windows build folder (or the zip of
`make windows`, unpacked first), and the session runs it
under Wine (PREFIX, a prefix made already) from a copy of the player's folder: the exe,
Qt's and the runtime's DLLs, the platform plugin, the translations and qt.conf. --list
--wine names the sessions of WINE_SESSIONS.

Rows and columns are 1..9, row first. A cell is read as (background, digit, font):
background and font by their colour names, digit '' for a blank cell.
"""

import argparse
import atexit
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktops import (KWinDesktop, WaylandGame, WestonDesktop,  # noqa: E402
                      WestonXwaylandDesktop, qt_platform_dirs)
from xsession import (DISPLAY_BASE, CheckFailed, Desktop, FrameBuffer, Game,  # noqa: E402
                      Input, KeyGrab, SCREEN_H, SCREEN_W, cell_rect, palette_rect, start_xvfb,
                      wait_for, wait_still, WAIT)

CELLS = [(r, c) for r in range(1, 10) for c in range(1, 10)]
WINE_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake",
                        "wine-run.sh")
WINE_LOADER = os.path.join(os.environ.get("KVADREL_WINE_DIR", "/usr/lib/wine"), "wine64")
# The exit status of a skipped session (ctest's SKIP_RETURN_CODE).
SKIPPED = 77


class Skipped(Exception):
    """A step this machine cannot take (no mount namespace in a chroot whose root is no
    mount point): the session ends there, reported as skipped with the reason."""


def private_mounts_or_skip():
    """unshare's words for a private mount namespace, once one has been made here."""
    ns = ["unshare", "--mount", "--propagation", "private"] + \
        ([] if os.geteuid() == 0 else ["--map-root-user"])
    r = subprocess.run(ns + ["true"], capture_output=True, timeout=30)
    if r.returncode != 0:
        raise Skipped("no private mount namespace here: %s" %
                      r.stderr.decode("utf-8", "replace").strip())
    return ns


def row(r):
    return {(r, c) for c in range(1, 10)}


def col(c):
    return {(r, c) for r in range(1, 10)}


def box(r, c):
    r0, c0 = 3 * ((r - 1) // 3), 3 * ((c - 1) // 3)
    return {(r0 + i, c0 + j) for i in range(1, 4) for j in range(1, 4)}


def picture(entries=(), hints=(), gray=(), red=(), white_font=()):
    """The expected look of all 81 cells.

    entries: {cell: digit} written as entries (black font unless the cell is in white_font);
    hints: {cell: digit} shown as hint marks (silver digit on white);
    gray / red: backgrounds; every entry is gray unless red, every other cell silver.
    """
    entries, hints = dict(entries), dict(hints)
    out = {}
    for cell in CELLS:
        if cell in hints:
            out[cell] = ("white", str(hints[cell]), "silver")
            continue
        bg = "red" if cell in red else "gray" if cell in entries or cell in gray else "silver"
        if cell in entries:
            out[cell] = (bg, str(entries[cell]), "white" if cell in white_font else "black")
        else:
            out[cell] = (bg, "", None)
    return out


def all_silver(pic):
    """The same cells as they look with hints off."""
    return {c: ("silver",) + v[1:] for c, v in pic.items()}


def describe(v):
    bg, digit, font = v
    return "%s %s" % (bg, "blank" if not digit else "'%s' in %s" % (digit, font))


# A complete grid (a relabelling of the generator's pattern) and 30 blanks that
# single candidates fill in three sweeps; 35 other blanks they cannot fill.
GRID = ["918273645", "273645918", "645918273", "189732456", "732456189",
        "456189732", "891327564", "327564891", "564891327"]
SOLVABLE_BLANKS = {(1, 1), (1, 4), (1, 5), (1, 7), (2, 1), (2, 2), (2, 9), (3, 3), (3, 5), (3, 8),
                   (3, 9), (4, 5), (4, 6), (4, 7), (4, 8), (5, 2), (5, 3), (5, 6), (6, 4), (6, 6),
                   (6, 8), (6, 9), (7, 4), (7, 5), (7, 6), (7, 8), (8, 4), (8, 7), (9, 6), (9, 7)}


def grid_digit(cell):
    return GRID[cell[0] - 1][cell[1] - 1]


def valid_complete(digits):
    units = [row(r) for r in range(1, 10)] + [col(c) for c in range(1, 10)] + \
            [box(r, c) for r in (1, 4, 7) for c in (1, 4, 7)]
    return all(sorted(digits[x] for x in u) == list("123456789") for u in units)


def parse_ini(data):
    """Sections in file order: [(name, [(key, value), ...])], values as bytes."""
    sections = []
    for line in data.replace(b"\r\n", b"\n").replace(b"\r", b"\n").split(b"\n"):
        s = line.strip()
        if s.startswith(b"[") and s.endswith(b"]"):
            sections.append((s[1:-1].decode("ascii"), []))
        elif b"=" in s and sections:
            k, v = s.split(b"=", 1)
            sections[-1][1].append((k.decode("ascii"), v))
    return sections


def rect_words(corner, size):
    """A rectangle as NormPos holds it: left, top, right, bottom."""
    (x, y), (w, h) = corner, size
    return b"%d,%d,%d,%d" % (x, y, x + w, y + h)


SETTINGS_KEYS = ["FormVersion", "Flags", "ShowCmd", "PixelsPerInch",
                 "MinMaxPos(%dx%d)" % (SCREEN_W, SCREEN_H), "MinMaxPos",
                 "NormPos(%dx%d)" % (SCREEN_W, SCREEN_H), "NormPos", "Visible", "NHints_Checked"]


# What a Windows player's folder holds besides the exe (see cmake/WindowsDeploy.cmake).
WINDOWS_FOLDER = ["Qt6Core.dll", "Qt6Gui.dll", "Qt6Widgets.dll", "libstdc++-6.dll",
                  "libgcc_s_seh-1.dll", "libwinpthread-1.dll", "qt.conf",
                  "plugins/platforms/qwindows.dll", "translations/qtbase_ru.qm"]


class WineGame(Game):
    """kvadrel.exe under Wine. Wine hands the client area of the Windows window to the
    window manager, which frames it as its own: the frame on the X screen is not the
    rectangle Windows reckons around the client (its border and caption), which is what
    the placement record holds. So the client area is noted as the window closes, for
    the stored rectangle to be checked against it."""

    closed_client = None

    def close_box(self):
        self.closed_client = self.client_geometry()
        super().close_box()

    def exit_command(self):
        self.closed_client = self.client_geometry()
        super().exit_command()


class Session:
    def __init__(self, exe, artifacts, keep_going=False, wine=None):
        self.exe = exe
        self.artifacts = artifacts
        self.keep_going = keep_going
        self.wine = wine   # the Wine prefix, for kvadrel.exe
        self.passed = []
        self.failed = []

    # -- setting up

    def run(self, body):
        self.game_class = WineGame if self.wine else getattr(body, "game_class", Game)
        desktop = getattr(body, "desktop", Desktop)(
            self.artifacts, monitors=getattr(body, "monitors", None),
            framebuffer=getattr(body, "reads_frames", False), wm=getattr(body, "wm", "openbox"))
        desktop.dpi = getattr(body, "dpi", None)
        desktop.qt_scale = getattr(body, "qt_scale", None)
        with desktop as desk:
            self.desk = desk
            self.appdir = os.path.join(desk.tmp, "app")
            self.elsewhere = os.path.join(desk.tmp, "elsewhere")
            os.makedirs(self.appdir)
            os.makedirs(self.elsewhere)
            if self.wine:
                self.copy = os.path.join(self.appdir, "kvadrel.exe")
                for name in WINDOWS_FOLDER:
                    os.makedirs(os.path.dirname(os.path.join(self.appdir, name)), exist_ok=True)
                    shutil.copy2(os.path.join(os.path.dirname(self.exe), name),
                                 os.path.join(self.appdir, name))
                desk.env.update(WINEPREFIX=self.wine, WINEDEBUG="-all",
                                WINEDLLOVERRIDES="mscoree,mshtml=")
                self.start_wine()
            else:
                self.copy = os.path.join(self.appdir, "kvadrel")
            shutil.copy2(self.exe, self.copy)
            self.ini = os.path.join(self.appdir, "kvadrel.ini")
            try:
                body(self)
            except CheckFailed as e:
                print("FAILED check '%s': %s" % (e.name, e.detail))
                desk.report_failure(self.current)
                raise
            finally:
                if self.wine:
                    self.stop_wine()
            self.check_current_folder("the end of the session")

    def wine_server(self, *args):
        subprocess.run([os.path.join(os.path.dirname(WINE_LOADER), "wineserver")] + list(args),
                       env=self.desk.env, timeout=60, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def start_wine(self):
        """The prefix's server and services, started on this session's display: Wine ties
        its desktop to the display of the program that started them, so a session has the
        prefix to itself (ctest holds the others back) and ends them after it. A first
        program starts them, which takes longer than a window may: they start before."""
        subprocess.run([WINE_RUN, self.wine, "cmd.exe", "/c", "exit"], check=True, timeout=240,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)   # makes the prefix
        self.wine_server("-k")
        self.wine_server("-w")
        subprocess.run(["setarch", os.uname().machine, "-R", WINE_LOADER, "cmd.exe", "/c", "exit"],
                       env=self.desk.env, check=True, timeout=240, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop_wine(self):
        self.wine_server("-k")
        self.wine_server("-w")

    def start(self, args=(), wrapper=(), settled=None):
        if self.wine:
            # Without address space randomisation, as cmake/wine-run.sh says why.
            wrapper = list(wrapper) + ["setarch", os.uname().machine, "-R", WINE_LOADER]
        self.game = self.game_class(self.desk, self.copy, self.elsewhere, wrapper)
        self.game.exited = self.check_current_folder
        return self.game.start(args, settled)

    def check_current_folder(self, when):
        """The program writes its ini file beside itself, never into its current folder."""
        self.check("%s: no ini file in the current folder" % when,
                   not os.path.exists(os.path.join(self.elsewhere, "kvadrel.ini")))

    def store_placement(self, corner, size, show_cmd=1):
        """An ini file whose SETTINGS hold only a placement: the frame's corner and size."""
        with open(self.ini, "wb") as f:
            f.write(b"[SETTINGS]\r\nShowCmd=%d\r\nPixelsPerInch=96\r\nNormPos=%s\r\n"
                    % (show_cmd, rect_words(corner, size)))

    def setting(self, key):
        keys = self.section(self.read_ini(), "SETTINGS") or []
        return dict(keys).get(key)

    # -- checks

    def step(self, name):
        self.current = name.replace(" ", "_").replace("/", "_")[:60]
        self.name = name

    def check(self, what, cond, detail="not so"):
        if not cond:
            self.fail(CheckFailed(what, detail))
        else:
            self.passed.append(what)

    def fail(self, e):
        if not self.keep_going:
            raise e
        self.failed.append(e)
        shot = self.desk.save_artifact("%s-%d" % (self.current, len(self.failed)))
        print("FAILED check '%s': %s%s" % (e.name, e.detail, "\n  screenshot: " + shot if shot else ""))

    def expect(self, what, want):
        """Wait until the board shows want ({cell: (bg, digit, font)}); then it must match."""
        seen = {}

        def matches():
            seen.clear()
            seen.update(self.game.board().cells())
            return all(seen[c] == want[c] for c in want)

        try:
            wait_for(what, matches, timeout=WAIT / 2)
        except CheckFailed:
            bad = ["%s: want %s, see %s" % (c, describe(want[c]), describe(seen[c]))
                   for c in CELLS if c in want and seen.get(c) != want[c]]
            self.fail(CheckFailed(what, "%d cells differ: %s" % (len(bad), "; ".join(bad[:8]))))
            return seen
        self.passed.append(what)
        return seen

    def wait_cells(self, what, pred):
        """Wait until pred(cells) holds for one screenshot; return those cells."""
        def ok():
            cs = self.game.board().cells()
            return cs if pred(cs) else None
        return wait_for(what, ok, timeout=WAIT / 2)

    def expect_now(self, what, want):
        """After sync(): the board must show want right now."""
        seen = self.game.board().cells()
        bad = ["%s: want %s, see %s" % (c, describe(want[c]), describe(seen[c]))
               for c in CELLS if c in want and seen[c] != want[c]]
        self.check(what, not bad, "%d cells differ: %s" % (len(bad), "; ".join(bad[:8])))
        return seen

    def expect_palette(self, what, digit):
        self.desk.xdotool("mousemove", 2, SCREEN_H - 2)   # no hover look on any button
        seen = []

        def ok():
            seen[:] = self.game.board().palette_down()
            return seen == [digit]
        try:
            wait_for(what, ok, timeout=WAIT / 2)
        except CheckFailed:
            self.fail(CheckFailed(what, "buttons down: %s, want [%d]" % (seen, digit)))
            return
        self.passed.append(what)

    def read_ini(self):
        self.check("kvadrel.ini beside the program", os.path.exists(self.ini),
                   "no file at " + self.ini)
        if not os.path.exists(self.ini):
            return b""
        with open(self.ini, "rb") as f:
            return f.read()

    def section(self, data, name):
        found = [keys for sec, keys in parse_ini(data) if sec == name]
        return found[0] if found else None

    def check_windows_rect(self, what, norm):
        """Under Wine: NormPos is the rectangle Windows reckons around the client area the
        window had as it closed: the same border left, right and below, the caption above."""
        cx, cy, cw, ch = self.game.closed_client
        ok = len(norm) == 4
        if ok:
            left, top, right, bottom = (int(w) for w in norm)
            border = cx - left
            ok = (0 < border == left + (right - left) - (cx + cw) == bottom - (cy + ch) and
                  cy - top > border)
        self.check(what + ": NormPos is Windows' rectangle around the client area %d,%d %dx%d"
                   % (cx, cy, cw, ch), ok, b",".join(norm))

    def check_settings(self, what, frame, hints):
        """The section SETTINGS after a close: frame is the corner the window had."""
        data = self.read_ini()
        keys = self.section(data, "SETTINGS")
        self.check(what + ": section SETTINGS present", keys is not None, "no [SETTINGS]")
        if keys is None:
            return data
        names = [k for k, _ in keys]
        self.check(what + ": the ten keys in order", names == SETTINGS_KEYS, "keys %s" % names)
        v = dict(keys)
        self.check(what + ": FormVersion 0", v["FormVersion"] == b"0", v["FormVersion"])
        self.check(what + ": ShowCmd 1 (normal)", v["ShowCmd"] == b"1", v["ShowCmd"])
        self.check(what + ": Visible 0", v["Visible"] == b"0", v["Visible"])
        want = b"True" if hints else b"False"
        self.check(what + ": NHints_Checked " + want.decode(), v["NHints_Checked"] == want,
                   v["NHints_Checked"])
        norm = v["NormPos"].split(b",")
        self.check(what + ": NormPos equals the screen-size key",
                   v["NormPos(%dx%d)" % (SCREEN_W, SCREEN_H)] == v["NormPos"], v["NormPos"])
        if self.wine:
            self.check_windows_rect(what, norm)
            return data
        self.check(what + ": NormPos holds the frame corner %d,%d" % frame,
                   len(norm) == 4 and (int(norm[0]), int(norm[1])) == frame, v["NormPos"])
        w, h = self.game.frame_size
        self.check(what + ": NormPos holds the frame's size %dx%d" % (w, h), len(norm) == 4 and
                   (int(norm[2]) - int(norm[0]), int(norm[3]) - int(norm[1])) == (w, h),
                   v["NormPos"])
        return data


# =========================================================================== sessions

def first_start_and_play(s):
    """First start without a file; digits, highlight, conflicts, hint marks, status line."""
    s.step("first start")
    s.check("no ini file before the first start", not os.path.exists(s.ini))
    g = s.start()
    # Under Wine the frame is the window manager's, around the client area: where Windows
    # puts the window is checked in the file at the first close.
    if not s.wine:
        s.check("first start: window frame at 191,107", g.frame_position() == (191, 107),
                "frame at %s" % (g.frame_position(),))
    wx, wy, ww, wh = g.client_geometry()
    ox, oy = g.origin
    s.check("client area 540 x 405 below the menu bar",
            (ww, wy + wh - oy, ox - wx) == (540, 405, 0),
            "window %dx%d at %d,%d, board origin %d,%d" % (ww, wh, wx, wy, ox, oy))
    wm = s.desk.x(["xprop", "-id", str(g.wid), "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ICON"])
    s.check("the window can be minimised and closed, not resized or maximised",
            all(a in wm for a in ("_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE")) and
            not any(a in wm for a in ("_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE")),
            wm.splitlines()[0])
    s.check("the window carries a 32 x 32 icon", "Icon (32 x 32)" in wm)
    s.check("the board's black gaps between boxes",
            all(g.board().img.px(ox + x, oy + 200) == (0, 0, 0) for x in (132, 255)))
    b = g.board()
    s.expect_now("first picture: 81 blank silver cells", picture())
    s.expect_palette("first picture: the eraser is down", 0)
    s.check("first picture: empty status line", b.status_ink() == 0)
    s.check("no ini file is written at start", not os.path.exists(s.ini))

    s.step("typing and clicking")
    g.type_digit(5)
    s.expect_palette("typing 5 puts button 5 down", 5)
    s.expect_now("5 selected on an empty board: all silver", picture())
    g.click_cell(1, 1)
    s.expect("click writes a black 5; its row, column and box turn gray",
             picture({(1, 1): 5}, gray=row(1) | col(1) | box(1, 1)))
    g.click_cell(1, 5)
    s.expect("a second 5 in the row: both red, lines of both gray",
             picture({(1, 1): 5, (1, 5): 5}, red={(1, 1), (1, 5)},
                     gray=row(1) | col(1) | col(5) | box(1, 1) | box(1, 5)))
    g.type_digit(0)
    s.expect_palette("typing 0 selects the eraser", 0)
    g.click_cell(1, 5)
    s.expect("the eraser clears the cell; no highlight", picture({(1, 1): 5}))
    g.type_digit(7)
    g.key("a", "x")
    s.expect_palette("letters change nothing", 7)
    g.click_palette(7)
    s.expect_palette("clicking the button that is down keeps it down", 7)

    s.step("hint marks")
    # Row 1 holds 1..7 and column 8 a 9 further down: (1, 8) is forced to 8 and,
    # through that mark, (1, 9) to 9.
    for d in range(1, 8):
        g.write(d, [(1, d)])
    g.write(9, [(4, 8)])
    entries = {(1, d): d for d in range(1, 8)}
    entries[(4, 8)] = 9
    s.expect("chain of hint marks: 8 at (1,8), then 9 at (1,9), silver on white",
             picture(entries, hints={(1, 8): 8, (1, 9): 9}, gray=row(4) | col(8) | box(4, 8)))
    g.click_cell(1, 8, button=3)
    entries[(1, 8)] = 8
    s.expect("right press on a hint mark makes it a black entry",
             picture(entries, hints={(1, 9): 9}, gray=row(4) | col(8) | box(4, 8)))
    g.click_cell(1, 1, button=3)
    g.sync()
    s.expect_now("right press on a black digit changes nothing",
                 picture(entries, hints={(1, 9): 9}, gray=row(4) | col(8) | box(4, 8)))
    g.write(0, [(1, 8)])
    del entries[(1, 8)]
    s.expect("an erased cell with one candidate gets its hint mark back",
             picture(entries, hints={(1, 8): 8, (1, 9): 9}))
    g.write(6, [(1, 9)])
    entries[(1, 9)] = 6
    s.expect("a digit over a hint mark is an entry; 6 twice in row 1 is red",
             picture(entries, hints={(1, 8): 8}, red={(1, 6), (1, 9)},
                     gray=row(1) | col(6) | col(9) | box(1, 6) | box(1, 9)))

    s.step("status line")
    def status():
        return g.board().status_ink()
    g.hover_cell(5, 5)
    full = wait_for("status line lists the candidates of an empty cell", status)
    g.hover_cell(1, 8)
    one = wait_for("status line lists the one candidate of a hint mark",
                   lambda: (lambda n: n if 0 < n < full else 0)(status()))
    s.check("a hint mark lists fewer candidates than an empty cell", one < full)
    g.hover_cell(1, 1)
    wait_for("status line empty over an entry", lambda: status() == 0)
    g.hover_cell(5, 5)
    wait_for("status line filled again", lambda: status() == full)
    g.hover_client(132, 200)   # the black gap between columns 3 and 4
    g.hover_client(8, 200)     # the black frame left of the board
    g.hover_client(300, 395)   # the status bar itself
    g.menu_barrier()
    s.check("gaps, frame, status bar and menu leave the text standing", status() == full)
    g.hover_client(*palette_rect(5)[:2])
    wait_for("status line empty over a palette button", lambda: status() == 0)
    g.hover_cell(5, 5)
    wait_for("status line filled again", lambda: status() == full)
    g.hover_client(520, 260)
    wait_for("status line empty over the bare window", lambda: status() == 0)

    s.step("open without a file")
    g.question("ctrl+o", "Открытие игры", yes=True)
    s.expect("Ctrl+O and Enter with no ini file empty the board", picture())
    s.expect_palette("opening selects the eraser", 0)
    s.check("opening creates no file", not os.path.exists(s.ini))

    s.step("first close")
    g.close_box()
    data = s.check_settings("first close", (191, 107), hints=True)
    if s.wine:
        # Windows' own rectangle for the window, at the design position.
        s.check("first close under Wine: NormPos starts at the design corner 191,107",
                s.setting("NormPos").split(b",")[:2] == [b"191", b"107"], s.setting("NormPos"))
    s.check("first close writes no saved game", s.section(data, "SAVED GAME") is None)
    s.check("the file uses CRLF line ends", b"\r\n" in data and b"\n" not in data.replace(b"\r\n", b""))


def trial_and_solve(s):
    """Trial mode with Отменить and Принять; Решить in and out of trial mode."""
    g = s.start()

    s.step("trial mode")
    g.write(3, [(5, 5)])
    s.expect("ordinary 3", picture({(5, 5): 3}, gray=row(5) | col(5) | box(5, 5)))
    g.trial_toggle()
    g.write(5, [(2, 2)])
    s.expect("trial mode: a 5 is written in white",
             picture({(5, 5): 3, (2, 2): 5}, white_font={(2, 2)},
                     gray=row(2) | col(2) | box(2, 2)))
    g.write(7, [(5, 5)])
    s.expect("trial mode: a 7 over the ordinary 3 is white",
             picture({(5, 5): 7, (2, 2): 5}, white_font={(2, 2), (5, 5)},
                     gray=row(5) | col(5) | box(5, 5)))
    g.trial_cancel()
    s.expect("Отменить removes the white digits; the 3 stays gone", picture())
    s.expect_palette("Отменить selects the eraser", 0)
    g.write(5, [(2, 2)])
    s.expect("trial 5 again", picture({(2, 2): 5}, white_font={(2, 2)},
                                      gray=row(2) | col(2) | box(2, 2)))
    g.trial_accept()
    s.expect("Принять makes it black", picture({(2, 2): 5}))
    g.write(6, [(3, 3)])
    s.expect("trial mode is still on after Принять",
             picture({(2, 2): 5, (3, 3): 6}, white_font={(3, 3)},
                     gray=row(3) | col(3) | box(3, 3)))
    g.trial_cancel()
    s.expect("Отменить keeps the accepted digit", picture({(2, 2): 5}))
    g.trial_toggle()
    g.write(0, [(2, 2)])
    s.expect("empty board again", picture())

    s.step("puzzle entry")
    givens = [c for c in CELLS if c not in SOLVABLE_BLANKS]
    for d in "123456789":
        g.write(d, [c for c in givens if grid_digit(c) == d])
    g.type_digit(0)
    g.park_pointer()
    seen = s.wait_cells("puzzle entered", lambda cs: all(
        cs[c] == ("gray", grid_digit(c), "black") for c in givens))
    odd = [c for c in SOLVABLE_BLANKS
           if seen[c] not in (("silver", "", None), ("white", grid_digit(c), "silver"))]
    s.check("every blank is silver or a hint mark of the grid's digit", not odd,
            "; ".join("%s: %s" % (c, describe(seen[c])) for c in odd[:8]))
    s.check("single candidates show as hint marks",
            any(seen[c][0] == "white" for c in SOLVABLE_BLANKS))

    s.step("solve in trial mode")
    g.trial_toggle()
    g.key("ctrl+l")
    solved = {c: grid_digit(c) for c in CELLS}
    s.expect("Решить in trial mode fills every blank in white",
             picture(solved, white_font=SOLVABLE_BLANKS))
    g.trial_cancel()
    g.park_pointer()
    seen = s.wait_cells("Отменить after Решить", lambda cs: all(
        cs[c] == ("gray", grid_digit(c), "black") for c in givens) and all(
        cs[c][2] != "white" for c in CELLS))
    odd = [c for c in SOLVABLE_BLANKS
           if seen[c] not in (("silver", "", None), ("white", grid_digit(c), "silver"))]
    s.check("Отменить removes every digit Решить wrote, hint marks return", not odd,
            "; ".join("%s: %s" % (c, describe(seen[c])) for c in odd[:8]))
    g.trial_toggle()
    g.key("ctrl+l")
    s.expect("Решить fills the puzzle in black", picture(solved))
    s.expect_palette("Решить selects the eraser", 0)

    s.step("solve stops")
    g.key("ctrl+n")
    g.wait_dialog("Новая игра")
    g.key("Return")
    g.wait_dialog_gone("Новая игра")
    s.expect("the first Новая offers Пустое поле: Enter empties the board", picture())
    stuck = {(1, 2), (1, 4), (1, 6), (1, 8), (2, 2), (2, 4), (2, 7), (2, 8), (3, 2), (3, 3), (3, 4),
             (3, 6), (4, 5), (4, 6), (4, 9), (5, 1), (5, 7), (5, 8), (6, 2), (6, 5), (7, 2), (7, 4),
             (7, 5), (7, 8), (7, 9), (8, 2), (8, 3), (8, 4), (8, 5), (8, 6), (8, 8), (9, 1), (9, 4),
             (9, 6), (9, 9)}
    givens = [c for c in CELLS if c not in stuck]
    for d in "123456789":
        g.write(d, [c for c in givens if grid_digit(c) == d])
    g.key("ctrl+l")
    g.park_pointer()
    s.expect_palette("Решить on a puzzle single candidates cannot finish", 0)
    seen = s.wait_cells("the givens stay", lambda cs: all(
        cs[c] == ("gray", grid_digit(c), "black") for c in givens))
    left = [c for c in stuck if seen[c] == ("silver", "", None)]
    wrong = [c for c in stuck if seen[c] not in (("silver", "", None),
                                                 ("gray", grid_digit(c), "black"))]
    s.check("Решить never guesses: what it fills is right, the rest stays silver",
            not wrong and left, "wrong %s, left %d" % (wrong, len(left)))


def new_games(s):
    """Новая at every level, the dialog's keys and memory, a new game in trial mode."""
    g = s.start()

    def generated(what, level):
        """Run Новая; wait until the overlay is gone and the board holds still."""
        before = g.board().cells()
        g.new_game(level)
        g.park_pointer()

        def done(cs):
            shown = all(cs[c][0] in ("silver", "gray", "red", "white") for c in CELLS)
            return shown and (cs != before or level == 0)
        return wait_still(what + ": the board settles after Новая", lambda: g.board().cells(), done)

    def check_puzzle(name, cs):
        givens = {c: cs[c][1] for c in CELLS if cs[c][0] == "gray"}
        s.check("%s: givens are black digits on gray" % name,
                all(cs[c][2] == "black" and cs[c][1] in list("123456789") for c in givens),
                "; ".join("%s: %s" % (c, describe(cs[c])) for c in givens
                          if cs[c][2] != "black" or cs[c][1] not in list("123456789")))
        s.check("%s: no conflict and no dead cell (nothing red)" % name,
                not [c for c in CELLS if cs[c][0] == "red"])
        s.check("%s: the other cells are silver blanks or hint marks" % name,
                all(cs[c] == ("silver", "", None) or (cs[c][0], cs[c][2]) == ("white", "silver")
                    for c in CELLS if c not in givens))
        s.check("%s: a puzzle, not a full board" % name, 17 <= len(givens) < 81,
                "%d givens" % len(givens))
        return givens

    def solve_and_check(name, givens):
        g.key("ctrl+l")
        full = s.wait_cells("%s: Решить fills the board" % name,
                            lambda cs: all(cs[c][0] == "gray" and cs[c][1] for c in CELLS))
        digits = {c: full[c][1] for c in CELLS}
        s.check("%s: Решить gives a valid complete grid, all black" % name,
                valid_complete(digits) and all(full[c][2] == "black" for c in CELLS),
                "".join(digits[c] for c in CELLS))
        s.check("%s: Решить keeps every given" % name,
                all(digits[c] == d for c, d in givens.items()))

    for level, name in ((1, "Простая"), (2, "Средняя"), (3, "Сложная")):
        s.step("level %s" % name)
        givens = check_puzzle(name, generated(name, level))
        s.expect_palette("%s: the eraser is selected" % name, 0)
        solve_and_check(name, givens)

    s.step("dialog memory")
    cs = generated("Enter on the next Новая", None)
    check_puzzle("Enter takes the level chosen last, not Пустое поле", cs)
    generated("Пустое поле", 0)
    s.expect_now("Пустое поле empties every cell", picture())
    s.expect_palette("Пустое поле selects the eraser", 0)
    g.write(4, [(5, 5)])
    board = picture({(5, 5): 4}, gray=row(5) | col(5) | box(5, 5))
    s.expect("a digit on the empty board", board)

    g.key("ctrl+n")
    dlg = g.wait_dialog("Новая игра")
    x, y, w, h = s.desk.geometry(dlg)

    def shot():
        return s.desk.screenshot().region(x, y, w, h)
    g.key("Up", "Up", "Up", "space", "Down", "Down")     # Средняя
    before = wait_still("the dialog holds still", shot)
    g.key("Escape", "Up")
    wait_for("the dialog takes Up after Esc", lambda: shot() != before)
    s.check("Esc leaves the dialog open", g.desk.find_windows("Новая игра") == [dlg])
    g.key("Down", "Tab", "Tab", "space")                  # Средняя again, then Отмена
    g.wait_dialog_gone("Новая игра")
    g.sync()
    s.expect_now("Отмена generates nothing", board)

    g.key("ctrl+n")
    dlg = g.wait_dialog("Новая игра")
    s.desk.x(["wmctrl", "-i", "-c", hex(dlg)])
    g.wait_dialog_gone("Новая игра")
    g.sync()
    s.expect_now("the dialog's close box generates nothing", board)

    s.step("new game in trial mode")
    g.trial_toggle()
    g.write(7, [(9, 9)])
    s.expect("a trial digit", picture({(5, 5): 4, (9, 9): 7}, white_font={(9, 9)},
                                      gray=row(9) | col(9) | box(9, 9)))
    cs = generated("Новая in trial mode", None)           # Средняя, kept through Отмена
    givens = check_puzzle("after Отмена the dialog still offers a level; trial mode", cs)
    blank = next(c for c in CELLS if c not in givens)     # empty or a hint mark
    g.write(next(iter(givens.values())), [blank])
    g.park_pointer()
    wait_for("trial mode is still on after Новая: the next digit is white",
             lambda: g.board().cell(*blank)[2] == "white")
    g.close_box()


def saved_game_and_placement(s):
    """Ctrl+S / Ctrl+O with Enter and with No; a move, the close box and the stored place;
    Подсказки off surviving a restart."""
    g = s.start()
    if not s.wine:   # under Wine the frame on the screen is the window manager's
        s.check("window frame at 191,107", g.frame_position() == (191, 107))

    s.step("save")
    for d in range(1, 9):
        g.write(d, [(9, d)])
    g.write(4, [(2, 2)])
    g.write(7, [(5, 5)])
    g.trial_toggle()
    g.write(3, [(3, 7)])
    g.trial_toggle()     # off again; the 3 stays white until the next refresh
    entries = {(9, d): d for d in range(1, 9)}
    entries.update({(2, 2): 4, (5, 5): 7, (3, 7): 3})
    s.expect("a board with a trial digit and a hint mark",
             picture(entries, hints={(9, 9): 9}, white_font={(3, 7)},
                     gray=row(3) | col(7) | box(3, 7) | row(9) | col(3) | box(9, 3)))
    g.question("ctrl+s", "Сохранение игры", yes=True)
    # The box leaves the screen before the answer is carried out; the first file written
    # appears whole (it is renamed into place).
    wait_for("Ctrl+S and Enter write kvadrel.ini", lambda: os.path.exists(s.ini))
    data = s.read_ini()
    saved = s.section(data, "SAVED GAME")
    s.check("Ctrl+S and Enter write the section SAVED GAME", saved is not None)
    s.check("81 keys 1_1 .. 9_9, row by row",
            [k for k, _ in saved] == ["%d_%d" % c for c in CELLS])
    want = {"%d_%d" % c: str(entries.get(c, "")).encode() for c in CELLS}
    want["9_9"] = b"9"
    s.check("the saved captions, hint mark and trial digit included", dict(saved) == want,
            "saved %s" % {k: v for k, v in saved if v})
    s.check("saving writes no settings", s.section(data, "SETTINGS") is None)

    s.step("No keeps everything")
    g.write(0, [(2, 2)])
    g.write(6, [(1, 1)])
    changed = dict(entries)
    del changed[(2, 2)]
    changed[(1, 1)] = 6
    board = picture(changed, hints={(9, 9): 9},
                    gray=row(1) | col(1) | box(1, 1) | row(9) | col(6) | box(9, 6))
    s.expect("the board changed (the trial digit turned black)", board)
    g.question("ctrl+s", "Сохранение игры", yes=False)
    g.sync()
    s.check("Ctrl+S and No leave the file as it was", s.read_ini() == data)
    g.question("ctrl+o", "Открытие игры", yes=False)
    g.sync()
    s.expect_now("Ctrl+O and No leave the board as it was", board)

    s.step("open")
    g.question("ctrl+o", "Открытие игры", yes=True)
    opened = dict(entries)
    opened[(9, 9)] = 9
    s.expect("Ctrl+O and Enter bring back the saved game as black entries", picture(opened))
    s.expect_palette("opening selects the eraser", 0)
    s.check("opening leaves the file as it was", s.read_ini() == data)

    s.step("move and close")
    (fx, fy), moved = g.drag_title(150, 90)
    s.check("the frame moved with the drag", abs(moved[0] - fx - 150) <= 4 and
            abs(moved[1] - fy - 90) <= 4, "frame from %s to %s" % ((fx, fy), moved))
    g.close_box()
    after = s.check_settings("close after the move", moved, hints=True)
    s.check("closing keeps the saved game", s.section(after, "SAVED GAME") == saved)

    s.step("restart")
    g = s.start()
    s.check("restart: the window opens at the stored place", g.frame_position() == moved,
            "frame at %s, stored %s" % (g.frame_position(), moved))
    s.expect("restart: the board starts empty", picture())
    g.question("ctrl+o", "Открытие игры", yes=True)
    s.expect("the saved game survives the restart", picture(opened))

    s.step("hints off")
    g.hints_toggle()
    s.expect("Подсказки off: every cell silver, no hint mark, every digit black",
             all_silver(picture(opened)))
    g.write(0, [(9, 9)])
    del opened[(9, 9)]
    plain = all_silver(picture(opened))
    s.expect("hints off: an erased single-candidate cell gets no hint mark", plain)
    g.question("ctrl+s", "Сохранение игры", yes=True)
    g.close_box()
    s.check_settings("close with hints off", moved, hints=False)

    s.step("restart with hints off")
    g = s.start()
    g.question("ctrl+o", "Открытие игры", yes=True)
    s.expect("restart: hints stay off (no hint mark, all silver)", plain)
    g.key("ctrl+l")
    g.sync()
    s.expect_now("Решить does nothing while hints are off", plain)
    g.hints_toggle()
    s.expect("Подсказки on again: gray entries and the hint mark",
             picture(opened, hints={(9, 9): 9}))
    g.exit_command()
    s.check_settings("Выход", moved, hints=True)


def saved_game_keys(board):
    """The section SAVED GAME for {cell: digit}, as a save writes it."""
    return [("%d_%d" % c, str(board.get(c, "")).encode()) for c in CELLS]


def filled(keys):
    """The keys of a section that hold a value, for a message."""
    return "keys with a value: %s" % ({k: v for k, v in keys if v} if keys else None)


def old_saved_game():
    return b"[SAVED GAME]\r\n" + b"".join(b"%s=%s\r\n" % (k.encode(), v) for k, v in
                                          saved_game_keys({(1, 1): 3, (9, 9): 8}))


# A tracer that holds each rename of the program back for 1.5 s: the moment of a write
# at which the new file is ready and the old one still in place stretches, so another
# copy's write falls into it every time.
SLOW_RENAMES = ["strace", "-f", "--detach-on=execve", "-qq", "-o", "/dev/null",
                "-e", "trace=rename,renameat,renameat2",
                "-e", "inject=rename,renameat,renameat2:delay_enter=1500000"]


def two_copies_one_file(s):
    """Two copies started from one folder share the ini file: one closes (writing its
    settings) while the other saves its game; both writes are in the file."""
    s.step("an earlier game in the file")
    with open(s.ini, "wb") as f:
        f.write(old_saved_game())
    closing = s.start(wrapper=SLOW_RENAMES)
    saving = s.start()
    s.check("two windows of the game", len(s.desk.find_windows("Kvadrel")) == 2)

    s.step("one closes while the other saves")
    board = {(2, 2): 4, (5, 5): 7, (9, 1): 6}
    for cell, d in board.items():
        saving.write(d, [cell])
    s.expect("the saving copy's board", picture(board, gray=row(9) | col(1) | box(9, 1)))
    saving.key("ctrl+s")
    saving.wait_dialog("Сохранение игры")
    s.desk.x(["wmctrl", "-i", "-c", hex(closing.wid)])
    # The closing copy's new file stands beside the ini file while its rename is held back.
    wait_for("the closing copy is in its write", lambda: [
        n for n in os.listdir(s.appdir) if n.startswith("kvadrel.ini.") and n.endswith(".tmp")])
    saving.key("Return")
    closing.wait_exit("the closing copy ends")
    saving.wait_dialog_gone("Сохранение игры")
    s.check("no error box", not saving.popups())
    data = s.read_ini()
    s.check("the saved game is the saving copy's", s.section(data, "SAVED GAME") ==
            saved_game_keys(board), filled(s.section(data, "SAVED GAME")))
    keys = s.section(data, "SETTINGS")
    s.check("the closing copy's settings are there", keys is not None and
            [k for k, _ in keys] == SETTINGS_KEYS, "settings %s" % keys)
    s.check("no temporary file beside the ini file",
            sorted(os.listdir(s.appdir)) == ["kvadrel", "kvadrel.ini"], os.listdir(s.appdir))

    s.step("the other closes")
    saving.close_box()
    data = s.check_settings("the saving copy's close", (191, 107), hints=True)
    s.check("its close keeps the saved game", s.section(data, "SAVED GAME") ==
            saved_game_keys(board))


def file_size_limit(s):
    """A file-size limit below the ini file's size: Сохранить fails with the error box,
    and the game goes on with the file as it was."""
    s.step("a file larger than the limit")
    notes = b"[NOTES]\r\n" + b"".join(b"line%d=%s\r\n" % (i, b"x" * 60) for i in range(130))
    before = old_saved_game() + notes
    with open(s.ini, "wb") as f:
        f.write(before)
    s.check("the file is over 9 KB", len(before) > 9000, len(before))
    g = s.start()
    subprocess.run(["prlimit", "--pid", str(g.pid), "--fsize=4000:"], check=True)

    s.step("save under the limit")
    board = {(1, 2): 5, (4, 4): 2}
    for cell, d in board.items():
        g.write(d, [cell])
    s.expect("a board to save", picture(board, gray=row(4) | col(4) | box(4, 4)))
    g.key("ctrl+s")
    g.wait_dialog("Сохранение игры")
    g.key("Return")

    def error_box():
        if g.proc.poll() is not None:
            raise CheckFailed("the game goes on", "it ended with %s" % g.proc.returncode)
        ws = [w for w in g.popups()
              if s.desk.x(["xdotool", "getwindowname", str(w)]).strip() == "Kvadrel"]
        return ws[0] if ws and s.desk.active_window() == ws[0] else None
    shown = wait_for("the error box appears", error_box)
    s.check("the file is as it was", s.read_ini() == before)
    s.check("no temporary file beside the ini file",
            sorted(os.listdir(s.appdir)) == ["kvadrel", "kvadrel.ini"], os.listdir(s.appdir))
    g.key("Return")
    wait_for("the error box closes", lambda: shown not in g.popups() and
             s.desk.active_window() == g.wid)
    g.pending = None

    s.step("the game goes on")
    board[(7, 7)] = 9
    g.write(9, [(7, 7)])
    s.expect("the game still takes input", picture(board, gray=row(7) | col(7) | box(7, 7)))
    subprocess.run(["prlimit", "--pid", str(g.pid), "--fsize=unlimited:"], check=True)
    g.question("ctrl+s", "Сохранение игры", yes=True)
    data = s.read_ini()
    s.check("with room again the save is written", s.section(data, "SAVED GAME") ==
            saved_game_keys(board), filled(s.section(data, "SAVED GAME")))
    s.check("the other section is kept byte for byte", notes in data)
    g.close_box()
    s.check_settings("close", (191, 107), hints=True)


def few_open_files(s):
    """Room for only seven or eight open files (RLIMIT_NOFILE, set before the start): the
    game starts, and its close, whose save cannot open the folders on the way to the ini
    file, ends rather than hang (Qt's shared-memory images waited for ever for a reply
    that needs a descriptor), with the error written to the error output and shown in
    the box for as long as the box stays up."""
    log = os.path.join(s.desk.tmp, "kvadrel.log")
    for limit in (7, 8):
        s.step("at most %d open files" % limit)
        before = os.path.getsize(log) if os.path.exists(log) else 0
        g = s.start(wrapper=["prlimit", "--nofile=%d:%d" % (limit, limit)])
        if s.desk.ewmh:
            s.desk.x(["wmctrl", "-i", "-c", hex(g.wid)])
        else:
            s.desk.x(["xdotool", "windowfocus", "--sync", str(g.wid)])
            g.key("alt+F4")

        def ended_or_box():
            if g.proc.poll() is not None:
                return "ended"
            ws = [w for w in g.popups()
                  if s.desk.x(["xdotool", "getwindowname", str(w)]).strip() == "Kvadrel"]
            return ws[0] if ws and s.desk.active_window() == ws[0] else None
        # A box for the save at the close, and one more as the window goes (the first
        # failed): each goes with Return.
        for _ in range(3):
            shown = wait_for("the close ends or shows its error box", ended_or_box)
            if shown == "ended":
                break
            g.key("Return")
            wait_for("the error box closes",
                     lambda: g.proc.poll() is not None or shown not in g.popups())
        g.wait_exit("closed with %d open files at most" % limit)
        with open(log, "rb") as f:
            f.seek(before)
            said = f.read().decode("utf-8", "replace")
        s.check("the error is written out", "kvadrel: Unable to write to " in said, said[-400:])


def restored_placement(s):
    """A stored frame off the screen comes whole into the work area; a window closed
    maximised stores the rectangle it is restored to, so run after run it stays put."""
    s.step("the restored frame")
    g = s.start()
    size = g.frame_size
    g.close_box()
    if s.wine:
        # Windows' rectangle around the client area, which the placement record holds.
        size = stored_size(s)
    w, h = size

    s.step("off the screen")
    s.store_placement((5000, 4000), size)
    g = s.start()
    frame = s.desk.geometry(s.desk.frame_of(g.wid))
    if not s.wine:   # under Wine the rectangle is checked in the file, at the close
        s.check("a frame far off the screen comes whole into its bottom right corner",
                frame == (SCREEN_W - w, SCREEN_H - h, w, h), "frame %s, screen %dx%d"
                % (frame, SCREEN_W, SCREEN_H))
    s.check("the status bar is on the screen", g.origin[1] + 405 <= SCREEN_H,
            "client area from y %d" % g.origin[1])
    g.close_box()
    if s.wine:
        s.check("a frame far off the screen came whole into its bottom right corner",
                s.setting("NormPos") == rect_words((SCREEN_W - w, SCREEN_H - h), size),
                s.setting("NormPos"))
    else:
        s.check("the next close stores where it now is",
                s.setting("NormPos") == rect_words(frame[:2], size), s.setting("NormPos"))

    s.step("maximised")
    s.store_placement((300, 200), size, show_cmd=3)
    for run in (1, 2, 3):
        # Maximised once the window manager has framed it restored.
        g = s.start(settled=lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in s.desk.x(
            ["xprop", "-id", str(s.game.wid), "_NET_WM_STATE"]))
        state = s.desk.x(["xprop", "-id", str(g.wid), "_NET_WM_STATE"])
        s.check("run %d: the window opens maximised" % run,
                "_NET_WM_STATE_MAXIMIZED_VERT" in state, state.strip())
        g.close_box()
        s.check("run %d: closed maximised, ShowCmd 3" % run, s.setting("ShowCmd") == b"3",
                s.setting("ShowCmd"))
        s.check("run %d: NormPos keeps the restored rectangle 300,200 %dx%d" % (run, w, h),
                s.setting("NormPos") == rect_words((300, 200), size), s.setting("NormPos"))


def stored_size(s):
    left, top, right, bottom = (int(w) for w in s.setting("NormPos").split(b","))
    return (right - left, bottom - top)


def windows_placement(s):
    """kvadrel.exe under Wine: the placement record as Windows keeps it. A start and a
    close without a move give the same SETTINGS; a window closed minimised stores ShowCmd
    2 and its restored rectangle, and opens minimised from it; an ini file that cannot be
    written gives the error box at the close, and the file keeps its bytes."""
    s.step("start and close")
    g = s.start()
    g.close_box()
    first = s.read_ini()
    size = stored_size(s)
    g = s.start()
    g.close_box()
    s.check("a start and a close without a move leave SETTINGS as they were",
            s.read_ini() == first, s.read_ini())

    s.step("minimised")
    s.store_placement((300, 200), size)
    g = s.start()
    s.desk.xdotool("windowminimize", g.wid)
    wait_for("the window is iconic",
             lambda: "Iconic" in s.desk.x(["xprop", "-id", str(g.wid), "WM_STATE"]))
    g.close_box()
    s.check("closed minimised, ShowCmd 2", s.setting("ShowCmd") == b"2", s.setting("ShowCmd"))
    s.check("closed minimised, NormPos the restored rectangle",
            s.setting("NormPos") == rect_words((300, 200), size), s.setting("NormPos"))
    # ShowCmd 2: minimised right after the start, from the normal state.
    with open(s.ini, "rb") as f:
        stored = f.read()
    s.game = g = WineGame(s.desk, s.copy, s.elsewhere,
                          ["setarch", os.uname().machine, "-R", WINE_LOADER])
    g.exited = s.check_current_folder
    with open(os.path.join(s.desk.tmp, "kvadrel.log"), "ab") as log:
        g.proc = s.desk.procs.start(g.wrapper + [g.exe], cwd=g.cwd, env=s.desk.env, stdout=log,
                                    stderr=log, stdin=subprocess.DEVNULL)

    def iconic():
        ws = s.desk.x(["xdotool", "search", "--name", "^Kvadrel$"], check=False).split()
        return next((int(w) for w in ws if "Iconic" in s.desk.x(
            ["xprop", "-id", w, "WM_STATE"], check=False)), None)
    g.wid = wait_for("started from ShowCmd 2, the window is iconic", iconic)
    s.desk.game_windows.add(g.wid)
    g.closed_client = None
    s.desk.x(["wmctrl", "-i", "-c", hex(g.wid)])
    g.wait_exit("closed while minimised")
    s.check("closed minimised again, ShowCmd 2", s.setting("ShowCmd") == b"2",
            s.setting("ShowCmd"))
    s.check("closed minimised again, NormPos kept",
            s.setting("NormPos") == rect_words((300, 200), size), s.setting("NormPos"))
    del stored

    s.step("unwritable")
    s.store_placement((300, 200), size)
    g = s.start()
    before = s.read_ini()
    os.chmod(s.ini, 0o444)   # Wine shows it to Windows as a read-only file
    g.closed_client = g.client_geometry()
    s.desk.x(["wmctrl", "-i", "-c", hex(g.wid)])

    def error_box():
        ws = [w for w in s.desk.find_windows("Kvadrel") if w != g.wid]
        return ws[0] if ws and s.desk.active_window() == ws[0] else None
    # Its text as Qt's message box copies it (Ctrl+C) to the clipboard, which Wine shares
    # with the X server's (with Unix line ends). Copying changes nothing, so it is asked
    # again until the text is there.
    windows_path = "Z:" + s.ini.replace("/", "\\")

    def copied():
        s.desk.xdotool("key", "ctrl+c")
        out = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=s.desk.env,
                             capture_output=True, timeout=10).stdout.decode("utf-8", "replace")
        return out if "Unable to write" in out else None
    # The close shows the box, and the window's end tries once more and shows it again.
    for when in ("at the close", "at the end"):
        box = wait_for("%s over a read-only ini an error box titled Kvadrel" % when, error_box)
        subprocess.run(["xclip", "-selection", "clipboard", "/dev/null"], env=s.desk.env,
                       timeout=10, check=True)
        text = wait_for("the error box's text on the clipboard", copied)
        s.check("%s the box says \u00abUnable to write to %s\u00bb" % (when, windows_path),
                ("\nUnable to write to %s\n" % windows_path) in text, repr(text))
        if when == "at the close":
            s.desk.save_artifact("windows_unwritable_box")
        s.desk.xdotool("key", "Return")
        wait_for("the box closes", lambda: box not in s.desk.find_windows("Kvadrel"))
    g.wait_exit("closed after the error boxes")
    s.check("the read-only ini keeps its bytes", s.read_ini() == before)
    os.chmod(s.ini, 0o644)


windows_placement.wine_only = True


def placement_on_two_screens(s):
    """On a desktop of two monitors a stored frame stays on the one it lies on; a frame on
    neither comes whole onto the nearest."""
    s.step("the restored frame")
    g = s.start()
    size = g.frame_size
    w, h = size
    g.close_box()
    key = "NormPos(%dx%d)" % (SCREEN_W, SCREEN_H)   # the primary monitor's size
    for what, corner, want in (
            ("on the second monitor", (1200, 100), (1200, 100)),
            ("below the shorter second monitor, on neither", (1250, 650), (1250, 600 - h)),
            ("far off both, nearest the second", (5000, 4000), (1824 - w, 600 - h))):
        s.step(what)
        s.store_placement(corner, size)
        g = s.start()
        s.check("%s: the frame opens at %d,%d" % ((what,) + want), g.frame_position() == want,
                "frame at %s" % (g.frame_position(),))
        g.close_box()
        s.check("%s: the close stores it there" % what,
                s.setting(key) == s.setting("NormPos") == rect_words(want, size),
                "%s / %s" % (s.setting(key), s.setting("NormPos")))


placement_on_two_screens.monitors = [(0, 0, 1024, 768), (1024, 0, 800, 600)]


def menu_strip(g):
    """The pixels of the menu bar, from the window's top edge down to the client area."""
    wx, wy, ww, _ = g.client_geometry()
    return g.desk.screenshot().region(wx, wy, ww, g.origin[1] - wy)


def waiting_for_events(proc):
    """Whether the process's main thread is blocked in poll or ppoll, where Qt's event loop
    waits; False once it has ended."""
    try:
        with open("/proc/%d/syscall" % proc.pid) as f:
            return f.read().split()[0] in ("7", "271")
    except (OSError, IndexError):
        return False


def options_and_keys(s):
    """Qt's own command-line options change nothing; a digit typed with Ctrl, Alt or the
    logo key held selects nothing; the environment still reaches Qt."""
    s.step("plain start")
    g = s.start()
    g.park_pointer()
    plain = (g.frame_position(), g.client_geometry()[2:], g.menu_titles())
    strip = wait_still("the menu bar holds still", lambda: menu_strip(g))
    g.close_box()

    s.step("start with Qt's options")
    g = s.start(["-qwindowtitle", "X", "-qwindowgeometry", "300x300+40+40", "-reverse",
                 "-style", "Windows"])
    g.park_pointer()
    s.check("the options leave the title, the place and the size",
            (g.frame_position(), g.client_geometry()[2:]) == plain[:2],
            "frame at %s, client %s" % (g.frame_position(), g.client_geometry()[2:]))
    s.check("the menu bar is drawn as without options, not mirrored nor restyled",
            g.menu_titles() == plain[2] and
            wait_still("the menu bar holds still", lambda: menu_strip(g)) == strip)
    g.click_menu_title(0)
    wait_for("the first menu title opens Игра", g.popups)
    g.pending = None
    g.key("Escape")
    wait_for("the menu closes", lambda: not g.popups())
    g.pending = None
    # Esc closed the menu and left its title highlighted: the menu bar holds the keys
    # until a second Esc gives them back to the window.
    g.key("Escape")

    s.step("modified digits")
    g.type_digit(5)
    s.expect_palette("typing 5 selects 5", 5)
    g.key("ctrl+1", "ctrl+0", "ctrl+9", "alt+2", "super+3", "ctrl+alt+4")
    # Ctrl+N comes after them through the same keyboard: once its dialog is up, every
    # key before it has been handled.
    g.key("ctrl+n")
    dlg = g.wait_dialog("Новая игра")
    s.desk.x(["wmctrl", "-i", "-c", hex(dlg)])
    g.wait_dialog_gone("Новая игра")
    s.expect_palette("a digit with Ctrl, Alt or the logo key selects nothing", 5)
    g.close_box()

    s.step("the environment")
    env = dict(s.desk.env, QT_QPA_PLATFORM="offscreen")
    p = s.desk.procs.start([s.copy], cwd=s.elsewhere, env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    # Started, it waits in its event loop; by then a window on the display would be mapped.
    wait_still("the game started on another platform waits for events",
               lambda: waiting_for_events(p), accept=bool)
    shown = s.desk.x(["xdotool", "search", "--pid", str(p.pid)], check=False).split()
    s.check("QT_QPA_PLATFORM still chooses the platform: running, and no window on the display",
            p.poll() is None and not shown, "exit %s, windows %s" % (p.poll(), shown))
    s.desk.procs.stop(p)


def dialog_owner(s):
    """The new-game dialog belongs to the main window; minimised by the window manager,
    it comes back with the main window and takes the player's keys."""
    g = s.start()
    g.write(4, [(5, 5)])
    s.expect("a digit on the board", picture({(5, 5): 4}, gray=row(5) | col(5) | box(5, 5)))
    g.key("ctrl+n")
    dlg = g.wait_dialog("Новая игра")
    props = s.desk.x(["xprop", "-id", str(dlg), "WM_TRANSIENT_FOR", "_NET_WM_ALLOWED_ACTIONS",
                      "_MOTIF_WM_HINTS"])
    owner = re.search(r"WM_TRANSIENT_FOR\(WINDOW\): window id # (0x[0-9a-f]+)", props)
    s.check("the dialog is transient for the main window",
            owner is not None and int(owner.group(1), 16) == g.wid,
            "%s, main window %s" % (owner.group(1) if owner else "none", hex(g.wid)))
    s.check("the window manager offers neither maximising nor resizing it",
            "_NET_WM_ACTION_MAXIMIZE" not in props and "_NET_WM_ACTION_RESIZE" not in props,
            props)
    # Flags, functions, decorations. Functions: all 0x01, minimise 0x08, maximise 0x10;
    # decorations: all 0x01, minimise button 0x20, maximise button 0x40.
    hints = re.search(r"_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (0x[0-9a-f]+), (0x[0-9a-f]+), "
                      r"(0x[0-9a-f]+)", props)
    s.check("the dialog asks for no minimise or maximise button or function",
            hints is not None and not int(hints.group(2), 16) & 0x19 and
            not int(hints.group(3), 16) & 0x61, props)

    s.step("minimised")
    s.desk.xdotool("windowminimize", dlg)
    wait_for("the window manager hides the dialog", lambda: not s.desk.find_windows("Новая игра"))
    # The player turns to the main window, as from a taskbar.
    s.desk.x(["wmctrl", "-i", "-a", hex(g.wid)])
    wait_for("the dialog comes back with the main window, with the focus",
             lambda: s.desk.find_windows("Новая игра") == [dlg] and s.desk.active_window() == dlg)
    g.pending = None
    g.key("Return")
    g.wait_dialog_gone("Новая игра")
    s.expect("the dialog took Enter: Пустое поле empties the board", picture())
    g.close_box()


# The overlay in client pixels, and its label and bar in the overlay's.
PANEL2 = (40, 139, 465, 94)
LABEL1 = (24, 16, 355, 16)
BAR = (18, 54, 431, 17)


def process_named(root, name):
    """The pid of the process called name among root and its descendants, or None."""
    todo = [root]
    while todo:
        pid = todo.pop()
        try:
            if open("/proc/%d/comm" % pid).read().strip() == name:
                return pid
            for task in os.listdir("/proc/%d/task" % pid):
                todo += map(int, open("/proc/%d/task/%s/children" % (pid, task)).read().split())
        except OSError:
            pass
    return None


def tracer_of(pid):
    """The pids tracing each thread of the process pid (0 for none)."""
    out = []
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/status" % (pid, task)) as f:
            out += [int(line.split()[1]) for line in f if line.startswith("TracerPid:")]
    return out


def slowed(s, pid):
    """Holds each of the running program's writes to the X server back for 20 ms, until
    unslowed(); returns the tracer."""
    tracer = s.desk.procs.start(["strace", "-f", "-qq", "-o", "/dev/null", "-p", str(pid),
                                 "-e", "trace=writev", "-e", "inject=writev:delay_exit=20000"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                stdin=subprocess.DEVNULL)
    wait_for("strace holds every thread of the program",
             lambda: all(t == tracer.pid for t in tracer_of(pid)))
    return tracer


def unslowed(s, tracer, pid):
    tracer.terminate()   # strace lets the program go on as it leaves
    tracer.wait(timeout=WAIT)
    wait_for("strace lets the program go", lambda: not any(tracer_of(pid)))


def reads_frames(session):
    """The session reads the screen as the server draws it (Desktop.frames())."""
    session.reads_frames = True
    return session


@reads_frames
def overlay_while_generating(s):
    """The overlay as it stands on the screen while a "Сложная " puzzle is made: its caption
    whole in its label, and never its bar on the board without it."""
    g = s.start()
    fb = s.desk.frames()
    ox, oy = g.origin
    px, py, pw, ph = PANEL2
    ground = fb.region(ox + 530, oy + 250, 1, 1)   # the window's bare surface

    def ground_left(rows, top, bottom):
        # The overlay's own ground inside its bevel, left of its label and its bar.
        return all(rows[y][x] == face for y in range(top, bottom) for x in range(3, 15))

    def overlay_shown(rows):
        # From its top to its bottom: a picture the server has drawn only in part, as it
        # puts the overlay on or takes it off, is not one.
        return ground_left(rows, 3, ph - 3)

    def around_bar(rows):
        return ground_left(rows, BAR[1], BAR[1] + BAR[3])

    def bar_shown(rows):
        # The bar's top edge: one colour all along, which the board under it never is.
        edge = rows[BAR[1]][BAR[0]:BAR[0] + BAR[2]]
        return edge.count(edge[0]) == len(edge)

    face = FrameBuffer.pixels(ground, 1)[0][0]
    caught = []
    for attempt in range(5):
        s.step("Новая at Сложная, attempt %d" % (attempt + 1))
        g.key("ctrl+n")
        dlg = g.wait_dialog("Новая игра")
        # Out of the overlay's way: the window manager takes the dialog's frame off the
        # screen in its own time, and what the frame still covers as the overlay appears
        # is painted only once the puzzle is made.
        s.desk.xdotool("windowmove", dlg, SCREEN_W - 240, SCREEN_H - 240)
        wait_for("the dialog moves out of the overlay's way",
                 lambda: s.desk.geometry(dlg)[0] > SCREEN_W - 300)
        g.key("Up", "Up", "Up", "space", "Down", "Down", "Down")
        # A puzzle is made in some tens of milliseconds: under load the X server may draw
        # the overlay and take it off in one go, and no picture of it ever stands. With
        # the game's writes held back, each of its pictures stands 20 ms at least.
        slow = slowed(s, g.proc.pid)
        try:
            # Enter goes out by itself, and the screen is read while the puzzle is made.
            enter = subprocess.Popen(["xdotool", "key", "Return"], env=s.desk.env)
            # A read may meet the server halfway through drawing; a picture counts once
            # two reads in a row find it standing. The reads go on until the overlay has
            # come and gone.
            frames, last, kept, seen = [], None, None, False
            deadline = time.monotonic() + WAIT
            while time.monotonic() < deadline:
                raw = fb.region(ox + px, oy + py, pw, ph)
                if raw == last and raw != kept:
                    frames.append(raw)
                    kept = raw
                    shown = overlay_shown(FrameBuffer.pixels(raw, pw))
                    if seen and not shown:
                        break
                    seen = seen or shown
                last = raw
                time.sleep(0.001)   # the server and the game want the processor more
            enter.wait(timeout=WAIT)
        finally:
            unslowed(s, slow, g.proc.pid)
        g.wait_dialog_gone("Новая игра")
        shots = [FrameBuffer.pixels(raw, pw) for raw in frames]
        s.check("attempt %d: no frame shows the bar on the board without the overlay"
                % (attempt + 1), not any(bar_shown(r) and not around_bar(r) for r in shots))
        caught = [r for r in shots if overlay_shown(r)]
        wait_for("the overlay goes once the puzzle is made",
                 lambda: not overlay_shown(FrameBuffer.pixels(
                     fb.region(ox + px, oy + py, pw, ph), pw)))
        if caught:
            break
    s.check("the overlay is caught on the screen while the puzzle is made", caught,
            "in none of five games")
    if not caught:
        return

    s.step("the caption")
    # The last picture of the overlay, its label as the player read it.
    rows = caught[-1]
    lx, ly, lw, lh = LABEL1
    label = [line[lx:lx + lw] for line in rows[ly:ly + lh]]
    dark = [[sum(p) < sum(face) - 3 * 90 for p in line] for line in label]
    columns = [any(line[i] for line in dark) for i in range(lw)]
    inked = [i for i, c in enumerate(columns) if c]
    s.check("the caption is on the overlay", inked)
    if not inked:
        return
    s.check("the caption ends clear of its label's right edge", inked[-1] < lw - 2,
            "ink up to column %d of %d" % (inked[-1], lw))
    # Runs of inked columns, each with the rows it inks.
    runs, start = [], None
    for i, c in enumerate(columns + [False]):
        if c and start is None:
            start = i
        elif not c and start is not None:
            ys = [y for y in range(lh) if any(dark[y][start:i])]
            runs.append((start, i - start, ys[0], ys[-1]))
            start = None
    base = max(r[3] for r in runs)
    tail = runs[-3:]
    s.check("the caption ends with its three dots: it shows whole",
            len(tail) == 3 and all(w <= 3 and bottom - top <= 2 and bottom >= base - 4
                                   for _, w, top, bottom in tail),
            "last ink runs (x, width, top, bottom): %s" % tail)
    g.close_box()



def stalled_window_manager(s):
    """The suite's own input against a window manager that answers late: with openbox
    stopped around a click, the click still lands once it answers, and a release held
    past the bound is a failed check that says so."""
    g = s.start()
    wm = s.desk.wm
    board = picture({(5, 5): 4}, gray=row(5) | col(5) | box(5, 5))

    s.step("openbox stopped for 100 ms around a click")
    # Its grab holds the press on the palette button, the move to the cell goes on:
    # unless the input waits for the release, it lands on the cell and no button clicks.
    os.kill(wm.pid, signal.SIGSTOP)
    wake = threading.Timer(0.1, os.kill, (wm.pid, signal.SIGCONT))
    wake.start()
    try:
        g.write(4, [(5, 5)])
    finally:
        wake.cancel()
        os.kill(wm.pid, signal.SIGCONT)
    s.expect("the palette click and the cell click both land", board)

    s.step("keys while openbox is stopped")
    # openbox grabs no key of these, so typing never waits for it.
    g.sync()
    os.kill(wm.pid, signal.SIGSTOP)
    try:
        g.type_digit(7)
        s.expect_palette("a digit typed while openbox is stopped selects its button", 7)
    finally:
        os.kill(wm.pid, signal.SIGCONT)

    s.step("a key held by a synchronous grab")
    # openbox grabs its keys without freezing the keyboard; another window manager may
    # not. A held key may not be overtaken by the click after it: that click must write
    # the digit the key selects.
    g.sync()
    grab = KeyGrab(s.desk.env["DISPLAY"], "3")
    wake = threading.Timer(0.1, grab.release)
    try:
        wake.start()
        s.desk.xdotool("key", "3")
        s.desk.xdotool("mousemove", *g.screen_point(cell_rect(1, 1)), "click", 1)
    finally:
        wake.cancel()
        grab.close()
    s.expect("the click after a held key writes that key's digit",
             picture({(5, 5): 4, (1, 1): 3}, gray=row(1) | col(1) | box(1, 1)))
    g.pending = "mouse"
    g.type_digit(7)
    s.expect_palette("7 selected again", 7)

    s.step("a release held past the bound")
    inp = s.desk.input
    g.sync()
    bound, inp.release_bound = inp.release_bound, 0.3
    os.kill(wm.pid, signal.SIGSTOP)
    try:
        g.click_cell(9, 9)
        s.check("a release still held at the bound is a failed check", False,
                "the click went through with openbox stopped")
    except CheckFailed as e:
        s.check("the failed check names the held release", "button 1 release" in e.name and
                "still holds it" in e.detail, str(e))
    finally:
        inp.release_bound = bound
        os.kill(wm.pid, signal.SIGCONT)
    # openbox lets the click go once it runs again: a 7 at (9, 9).
    g.pending = None
    s.expect("once openbox answers, the held click lands where it was pressed",
             picture({(5, 5): 4, (1, 1): 3, (9, 9): 7}, gray=row(9) | col(9) | box(9, 9)))
    g.close_box()


def display_base(s):
    """KVADREL_E2E_DISPLAY_BASE: servers take the first free display from that number on,
    passing over one in use."""
    base = int(s.desk.env["DISPLAY"][1:]) + 50
    saved = os.environ.get(DISPLAY_BASE)
    os.environ[DISPLAY_BASE] = str(base)
    try:
        _, first = start_xvfb(s.desk.procs, s.desk.tmp)
        os.environ[DISPLAY_BASE] = first[1:]
        _, second = start_xvfb(s.desk.procs, s.desk.tmp)
    finally:
        if saved is None:
            del os.environ[DISPLAY_BASE]
        else:
            os.environ[DISPLAY_BASE] = saved
    s.check("a server takes a display from the base on", int(first[1:]) >= base,
            "base %d, display %s" % (base, first))
    s.check("the next server passes over that display, held, to one above it",
            int(second[1:]) > int(first[1:]), "%s, then %s" % (first, second))
    for display in (first, second):
        Input(display).close()   # both answer
# -- Mouse presses and the modal dialog: each press goes to what lay under the pointer
# when it happened, and the dialog can always be got back from the main window.

def under(wm):
    """The session runs under this window manager (xsession.WINDOW_MANAGERS)."""
    def mark(session):
        session.wm = wm
        return session
    return mark


# A tracer that holds each of the program's writes to the X server back for 25 ms: a
# "Сложная " puzzle, which repaints the progress bar some ninety times, takes seconds.
SLOW_X = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=writev",
          "-e", "inject=writev:delay_exit=25000"]


def overlay_clicks(s):
    """Clicks made on the overlay while a puzzle is made do nothing once it has gone; a
    click made beside the overlay meanwhile is taken."""
    g = s.start(wrapper=SLOW_X)
    px, py, pw, ph = PANEL2

    def overlay_up():
        b = g.board()
        # Inside the overlay, left of its label: the window's ground instead of a cell.
        face = b.img.px(b.ox + px + 8, b.oy + py + ph // 2)
        cell = b.img.px(b.ox + 530, b.oy + 250)
        return face == cell

    def bar_moved():
        b = g.board()
        y = b.oy + py + BAR[1] + BAR[3] // 2
        x = b.ox + px + BAR[0]
        return b.img.px(x + 25, y) != b.img.px(x + BAR[2] - 10, y)

    g.write(5, [])
    s.expect_palette("a digit selected before Новая", 5)
    done = False
    for attempt in range(3):
        s.step("Новая at Сложная, attempt %d" % (attempt + 1))
        g.key("ctrl+n")
        g.wait_dialog("Новая игра")
        g.key("Up", "Up", "Up", "space", "Down", "Down", "Down", "Return")
        g.pending = None
        # Past the overlay's one round of the message pump, which would still take the
        # clicks to the overlay as it stands: the bar has moved on from its start.
        wait_for("the overlay appears and its bar moves", lambda: overlay_up() and bar_moved())
        # (4, 2), (4, 3) and (4, 4) lie under the overlay, the palette beside it. Taken
        # by the new board, the first click would erase, and the two 3s written in row 4
        # would repeat each other.
        for rect, then in [(cell_rect(4, 2), ["3"]), (cell_rect(4, 3), []),
                           (cell_rect(4, 4), []), (palette_rect(7), [])]:
            s.desk.xdotool("mousemove", *g.screen_point(rect), "click", "1", "sleep", "0.02")
            if then:
                s.desk.xdotool("key", *then)
        still = overlay_up()
        wait_for("the overlay goes once the puzzle is made", lambda: not overlay_up())
        if still:
            done = True
            break
    s.check("the clicks were made while the overlay stood", done, "in none of three games")
    s.expect_palette("the click on the palette beside the overlay is taken", 7)
    b = wait_still("the board settles", lambda: g.board().cells())
    s.check("the clicks on the overlay wrote nothing: no 3 repeats in row 4",
            all(b[(4, c)][0] != "red" for c in (2, 3, 4)),
            ", ".join("(4, %d) %s" % (c, describe(b[(4, c)])) for c in (2, 3, 4)))
    s.step("the puzzle is whole")
    g.key("ctrl+l")
    solved = wait_still("the solver fills the board", lambda: g.board().cells())
    s.check("Решить fills every cell, with no conflict",
            all(v[1] and v[0] != "red" for v in solved.values()),
            ["%s %s" % (k, describe(v)) for k, v in solved.items() if not v[1] or v[0] == "red"])
    g.close_box()


def composited_overlay_clicks(wm):
    """Under a compositing window manager the screen shows the game's pictures only once
    the compositor has drawn them. With the compositor held back while the puzzle is made,
    clicks on the overlay it still shows write nothing, though the game has hidden the
    overlay meanwhile; once the compositor shows the new board, a click is taken."""
    # The board under the overlay: rows 4 and 5, columns 2 to 9.
    under_overlay = [(r, c) for r in (4, 5) for c in range(2, 10)]

    @under(wm)
    @reads_frames
    def session(s):
        g = s.start()
        fb = s.desk.frames()
        inp = s.desk.input
        compositor = process_named(s.desk.wm.pid, wm)
        s.check("the compositor runs", compositor, "no %s under %d" % (wm, s.desk.wm.pid))
        ox, oy = g.origin
        px, py, pw, ph = PANEL2
        face = FrameBuffer.pixels(fb.region(ox + 530, oy + 250, 1, 1), 1)[0][0]

        def overlay_shown():
            # The overlay's own ground inside its bevel, left of its label and its bar.
            rows = FrameBuffer.pixels(fb.region(ox + px + 3, oy + py + 3, 12, ph - 6), 12)
            return all(p == face for line in rows for p in line)

        def bar_moved():
            # Its start filled, its end not yet.
            y = oy + py + BAR[1] + BAR[3] // 2
            x = ox + px + BAR[0]
            return fb.region(x + 25, y, 1, 1) != fb.region(x + BAR[2] - 10, y, 1, 1)

        g.trial_toggle()
        made = []
        for attempt in range(5):
            s.step("Новая at Сложная, attempt %d" % (attempt + 1))
            g.key("ctrl+n")
            dlg = g.wait_dialog("Новая игра")
            # Out of the overlay's way, so the board under it shows once it goes.
            s.desk.xdotool("windowmove", dlg, SCREEN_W - 240, SCREEN_H - 240)
            wait_for("the dialog moves out of the overlay's way",
                     lambda: s.desk.geometry(dlg)[0] > SCREEN_W - 300)
            g.key("Up", "Up", "Up", "space", "Down", "Down", "Down")
            # The puzzle is made in less time than the compositor takes to show a picture:
            # slowed, the game shows the overlay long enough to be seen.
            slow, stopped = slowed(s, g.proc.pid), False
            try:
                g.key("Return")
                g.pending = None
                # Past the overlay's one round of the message pump, which would take the
                # key below before the new puzzle's eraser: the bar has moved on.
                deadline = time.monotonic() + WAIT
                while not (overlay_shown() and bar_moved()) and time.monotonic() < deadline:
                    pass
                # The screen stands still from here; the puzzle is made at full speed.
                os.kill(compositor, signal.SIGSTOP)
                stopped = True
                unslowed(s, slow, g.proc.pid)
                slow = None
                if overlay_shown():
                    # The new puzzle starts with the eraser: a 3 typed now is taken before
                    # the clicks, each of which writes a trial 3 if it is taken.
                    s.desk.xdotool("key", "3")
                    # Over more time than a puzzle takes, while the screen stands still.
                    until = time.monotonic() + 0.6
                    while time.monotonic() < until:
                        cell = under_overlay[len(made) % len(under_overlay)]
                        inp.move(*g.screen_point(cell_rect(*cell)))
                        inp.button(1, True)
                        inp.button(1, False)
                        made.append(cell)
                        time.sleep(0.02)
                    s.check("the screen showed the overlay all along", overlay_shown())
            finally:
                if slow:
                    unslowed(s, slow, g.proc.pid)
                if stopped:
                    os.kill(compositor, signal.SIGCONT)
            wait_for("the overlay goes once the puzzle is made", lambda: not overlay_shown())
            g.wait_dialog_gone("Новая игра")
            if made:
                break
        s.check("clicks were made while the overlay showed", made, "in none of five games")
        b = wait_still("the board settles", lambda: g.board().cells())
        hit = sorted({cell for cell in made if b[cell][2] == "white"})
        s.check("none of %d clicks made on the overlay wrote a trial digit" % len(made),
                not hit, ", ".join("(%d, %d) %s" % (cell + (describe(b[cell]),)) for cell in hit))
        s.step("a click once the board shows")
        g.pending = "keys"
        g.write(5, [(9, 9)])
        s.expect_palette("5 selected", 5)
        s.check("the click writes a trial 5", g.board().cell(9, 9)[1:] == ("5", "white"),
                describe(g.board().cell(9, 9)))
        g.close_box()
    return session


# Window managers that show the windows through a compositor of their own.
# (xfwm4's compositor cannot be held back so: stopped, xfwm4 keeps the pointer frozen.)
COMPOSITING_WMS = ("mutter", "metacity")


def press_while_held(s):
    """A left click on one cell while the right button, pressed on another, is held
    writes the selected digit where it was made."""
    g = s.start()
    g.write(6, [])
    s.expect_palette("6 selected", 6)
    a = g.screen_point(cell_rect(3, 3))
    b = g.screen_point(cell_rect(5, 5))
    g.mouse("mousemove", *a, "mousedown", 3, "sleep", "0.05", "mousemove", *b, "sleep", "0.05",
            "mousedown", 1, "sleep", "0.05", "mouseup", 1, "sleep", "0.05", "mouseup", 3,
            "sleep", "0.02", "mousemove", 2, SCREEN_H - 2)
    s.expect("the 6 is written where the left click was made",
             picture({(5, 5): 6}, gray=row(5) | col(5) | box(5, 5)))
    g.close_box()


def dialog_minimised(wm, keeps=False):
    """The session below under one window manager; keeps: it refuses to minimise a
    dialog that offers no minimise function."""
    @under(wm)
    def session(s):
        """The new-game dialog minimised (as a pager would) comes back from the main
        window: a click on it, even under a window manager that never activates a window
        its modal dialog blocks, or the activation of a main window minimised with it;
        it then takes the player's keys."""
        g = s.start()
        g.write(4, [(5, 5)])
        s.expect("a digit on the board", picture({(5, 5): 4}, gray=row(5) | col(5) | box(5, 5)))
        for how in ["a click on the board", "a click on the window's ground"]:
            s.step("minimised, then %s" % how)
            if wm == "twm":
                # The focus follows the pointer, which the input so far left outside; the
                # window manager gives it to the window before the keys go.
                s.desk.xdotool("mousemove", *g.screen_point((520, 300, 10, 10)))
                wait_for("the window under the pointer has the focus", lambda: s.desk.x(
                    ["xdotool", "getwindowfocus"], check=False).strip() == str(g.wid))
                g.pending = None
            g.key("ctrl+n")
            dlg = g.wait_dialog("Новая игра")
            s.desk.xdotool("windowminimize", dlg)
            if keeps:
                wait_still("the dialog stays up", lambda: s.desk.find_windows("Новая игра"),
                           accept=lambda ws: ws == [dlg])
            else:
                wait_for("the window manager hides the dialog",
                         lambda: not s.desk.find_windows("Новая игра"))
            if "IsViewable" in s.desk.x(["xwininfo", "-id", str(g.wid)]):
                where = (cell_rect(2, 2) if how.endswith("board") else (520, 300, 10, 10))
                s.desk.xdotool("mousemove", *g.screen_point(where), "click", "1")
            else:
                # Minimised with its dialog: the player turns to it, as from a taskbar.
                s.desk.x(["wmctrl", "-i", "-a", hex(g.wid)])
            wait_for("the dialog comes back, with the focus",
                     lambda: s.desk.find_windows("Новая игра") == [dlg] and
                     s.desk.active_window() == dlg)
            g.pending = None
            g.key("Return")
            g.wait_dialog_gone("Новая игра")
            s.expect("the dialog took Enter: Пустое поле empties the board", picture())
            g.write(4, [(5, 5)])
            s.expect("the main window takes input again",
                     picture({(5, 5): 4}, gray=row(5) | col(5) | box(5, 5)))
        if wm == "twm":
            g.exit_command()  # twm offers no close request to other programs
        else:
            g.close_box()
    return session


DIALOG_WMS = {"openbox": False, "metacity": False, "xfwm4": True, "fluxbox": False, "i3": True,
              "icewm": True, "twm": False}
# -------------------------------------------------- placement under other window managers

def shown_frame(s, g):
    """The frame as the window manager shows it around the client: (x, y, w, h)."""
    cx, cy, cw, ch = g.client_geometry()
    ext = re.search(r"= (\d+), (\d+), (\d+), (\d+)",
                    s.desk.x(["xprop", "-id", str(g.wid), "_NET_FRAME_EXTENTS"]))
    if ext:   # left, right, top, bottom; a frame window may hold invisible borders too
        left, right, top, bottom = map(int, ext.groups())
        return (cx - left, cy - top, cw + left + right, ch + top + bottom)
    frame = s.desk.frame_of(g.wid)
    x, y, w, h = s.desk.geometry(frame)
    border = int(re.search(r"Border width: (\d+)",
                           s.desk.x(["xwininfo", "-id", str(frame)])).group(1))
    return (x - border, y - border, w + 2 * border, h + 2 * border)


def work_area(s):
    """The root's work area (x, y, w, h): the screen less the window manager's panels."""
    wa = re.search(r"= (\d+), (\d+), (\d+), (\d+)",
                   s.desk.x(["xprop", "-root", "_NET_WORKAREA"]))
    return tuple(map(int, wa.groups())) if wa else (0, 0, SCREEN_W, SCREEN_H)


def net_state(s, g):
    return s.desk.x(["xprop", "-id", str(g.wid), "_NET_WM_STATE"])


def maximized(s, g):
    return "_NET_WM_STATE_MAXIMIZED_VERT" in net_state(s, g)


def stored_rect(s):
    words = (s.setting("NormPos") or b"").split(b",")
    if len(words) != 4:
        return None
    left, top, right, bottom = map(int, words)
    return (left, top, right - left, bottom - top)


def frame_becomes(s, what, g, want):
    """Check that the shown frame comes to want, bounded; a frame placed again once the
    window manager has framed the window gets there a little after the start."""
    seen = []

    def there():
        seen[:] = [shown_frame(s, g)]
        return seen[0] == want
    try:
        wait_for(what, there, timeout=WAIT / 2)
    except CheckFailed:
        s.check(what, False, "frame %s, want %s" % (seen[0], want))
        return
    s.passed.append(what)


def placement_under_window_manager(s):
    """Under the session's window manager: a stored frame off the screen comes whole into
    the work area with the real frame (start-up does not wait for a frame that is never
    told, nor for a stale _NET_SUPPORTED); opened maximised, the window has a way back to
    its restored rectangle and keeps its board in its corner; maximised by the window
    manager, minimised, and closed so, NormPos stays the restored frame's rectangle."""
    wm = s.desk.wm_name
    if not s.desk.ewmh:
        # As a window manager that died leaves it: the frame question listed, and no one
        # to answer it.
        s.desk.x(["xprop", "-root", "-f", "_NET_SUPPORTED", "32a", "-set", "_NET_SUPPORTED",
                  "_NET_REQUEST_FRAME_EXTENTS"])

    # Qt takes twm's frame window without its border for the frame's corner, so there the
    # frame the player sees lies that border up and left of where Qt puts it.
    slack = 0 if s.desk.ewmh else 2

    def near(a, b):
        return a is not None and len(a) == len(b) and all(abs(u - v) <= slack
                                                          for u, v in zip(a, b))

    s.step("%s: the restored frame" % wm)
    g = s.start()
    frame = shown_frame(s, g)
    size = frame[2:]
    client_size = g.client_geometry()[2:]
    client_at = (g.origin[0] - g.client_geometry()[0], g.origin[1] - g.client_geometry()[1])
    s.check("%s: the frame's corner at the design position 191,107" % wm,
            near(frame[:2], (191, 107)), "frame %s" % (frame,))
    g.close_box()
    s.check("%s: NormPos holds the frame %s" % (wm, frame), near(stored_rect(s), frame),
            s.setting("NormPos"))

    s.step("%s: off the screen" % wm)
    s.store_placement((5000, 4000), size)
    g = s.start()
    ax, ay, aw, ah = work_area(s)
    want = (ax + aw - size[0], ay + ah - size[1]) + size
    if s.desk.ewmh:
        frame_becomes(s, "%s: a frame far off the screen comes whole into the corner of the "
                      "work area %s" % (wm, (ax, ay, aw, ah)), g, want)
    else:
        wait_for("%s: a frame far off the screen comes whole into the work area %s"
                 % (wm, (ax, ay, aw, ah)),
                 lambda: (lambda f: ax <= f[0] and ay <= f[1] and f[0] + f[2] <= ax + aw and
                          f[1] + f[3] <= ay + ah)(shown_frame(s, g)),
                 timeout=WAIT / 2)
    placed = shown_frame(s, g)
    g.close_box()
    s.check("%s: the close stores it there" % wm, near(stored_rect(s), placed),
            s.setting("NormPos"))
    g = s.start()
    s.check("%s: the next start opens it there again" % wm, shown_frame(s, g) == placed,
            "frame %s, before %s" % (shown_frame(s, g), placed))
    g.close_box()

    s.step("%s: minimised" % wm)
    s.store_placement((300, 200), size)
    g = s.start()
    s.desk.xdotool("windowminimize", g.wid)
    wait_for("%s: the window is iconic" % wm,
             lambda: "Iconic" in s.desk.x(["xprop", "-id", str(g.wid), "WM_STATE"]))
    if s.desk.ewmh:
        g.close_box()
        s.check("%s: closed minimised, ShowCmd 2" % wm, s.setting("ShowCmd") == b"2",
                s.setting("ShowCmd"))
        s.check("%s: closed minimised, NormPos the restored frame" % wm,
                stored_rect(s) == (300, 200) + size, s.setting("NormPos"))
    else:
        s.desk.procs.stop(g.proc)   # twm closes no iconic window on request
        g.proc = None
        s.desk.game_windows.discard(g.wid)
        return   # twm maximises nothing

    s.step("%s: opened maximised" % wm)
    s.store_placement((300, 200), size, show_cmd=3)
    # Maximised once the window manager has framed it restored.
    g = s.start(settled=lambda: maximized(s, s.game))
    actions = s.desk.x(["xprop", "-id", str(g.wid), "_NET_WM_ALLOWED_ACTIONS"])
    s.check("%s: maximised, the window manager offers the way back" % wm,
            "_NET_WM_ACTION_MAXIMIZE_VERT" in actions and "_NET_WM_ACTION_MAXIMIZE_HORZ" in actions,
            actions.strip())
    at = (g.origin[0] - g.client_geometry()[0], g.origin[1] - g.client_geometry()[1])
    s.check("%s: the board keeps its place in the window" % wm, at == client_at,
            "board at %s in the window, %s when restored" % (at, client_at))
    # fluxbox's title double-click shades (its window menu restores); xfwm4 under load
    # now and then takes no title double-click at all, its state never changing, and the
    # more often the closer the clicks come. Both restore on the request the menu sends.
    if wm in ("fluxbox", "xfwm4"):
        s.desk.x(["wmctrl", "-i", "-r", hex(g.wid), "-b", "remove,maximized_vert,maximized_horz"])
    else:                 # the window manager's own way back: a double click on the title
        fx, fy, fw, _ = shown_frame(s, g)
        title_y = (fy + g.client_geometry()[1]) // 2
        g.mouse("mousemove", fx + fw // 2, title_y, "mousedown", 1, "mouseup", 1,
                "mousedown", 1, "mouseup", 1)
        g.pending = None
    wait_for("%s: restored" % wm, lambda: not maximized(s, g))
    restored = (300, 200) + size
    if wm == "openbox":
        # openbox may keep the resize handle it gave the maximised window (4 pixels below
        # it) until the next start: the corner and the client's size are the window's.
        wait_for("%s: restored, the frame is back at 300,200" % wm,
                 lambda: shown_frame(s, g)[:3] == restored[:3] and
                 g.client_geometry()[2:] == client_size, timeout=WAIT / 2)
        restored = shown_frame(s, g)
    else:
        frame_becomes(s, "%s: restored, the frame is back at 300,200 with its size" % wm, g,
                      restored)
    hints = []

    def fixed():
        hints[:] = [s.desk.x(["xprop", "-id", str(g.wid), "WM_NORMAL_HINTS"])]
        sizes = re.findall(r"specified m(?:in|ax)imum size: (\d+ by \d+)", hints[0])
        return len(sizes) == 2 and sizes[0] == sizes[1]
    try:
        wait_for("%s: restored, the window's size is fixed again" % wm, fixed, timeout=WAIT / 2)
        s.passed.append("%s: restored, the window's size is fixed again" % wm)
    except CheckFailed:
        s.check("%s: restored, the window's size is fixed again" % wm, False, hints[0].strip())
    g.close_box()
    s.check("%s: closed restored, ShowCmd 1 and NormPos 300,200" % wm,
            s.setting("ShowCmd") == b"1" and stored_rect(s) == restored,
            "%s %s" % (s.setting("ShowCmd"), s.setting("NormPos")))

    if wm != "fluxbox":
        return   # the others maximise no window of fixed size
    # Its window menu's Maximize is offered for every window and sends the window this
    # request; it moves the window and changes its state in its own order.
    for run in (1, 2):
        s.step("%s: maximised by the window manager, run %d" % (wm, run))
        g = s.start(settled=None if run == 1 else lambda: maximized(s, s.game))
        if run == 1:
            s.desk.x(["wmctrl", "-i", "-r", hex(g.wid), "-b", "add,maximized_vert,maximized_horz"])
        wait_for("%s: run %d: maximised" % (wm, run), lambda: maximized(s, g))
        wait_still("%s: the frame settles" % wm, lambda: shown_frame(s, g))
        g.close_box()
        s.check("%s: run %d: closed maximised, ShowCmd 3 and NormPos 300,200" % (wm, run),
                s.setting("ShowCmd") == b"3" and stored_rect(s) == (300, 200) + size,
                "%s %s" % (s.setting("ShowCmd"), s.setting("NormPos")))


def placement_under(wm):
    def session(s):
        placement_under_window_manager(s)
    session.wm = wm
    session.__doc__ = placement_under_window_manager.__doc__
    return session


placement_under_twm = placement_under("twm")
placement_under_fluxbox = placement_under("fluxbox")
placement_under_metacity = placement_under("metacity")
placement_under_xfwm4 = placement_under("xfwm4")
placement_under_icewm = placement_under("icewm")
placement_under_openbox = placement_under("openbox")
# -------------------------------------------------------------- scaled desktops

class ScaledGame(Game):
    """The game on a scaled desktop, where its board is drawn larger than the templates
    the suite reads boards by: it is ready once its frame has settled."""

    def locate_board(self):
        frame = self.desk.frame_of(self.wid)
        return wait_still("the frame settles", lambda: (self.desk.geometry(frame),
                                                         self.client_geometry()))[1][:2]

    def learn_digits_once_drawn(self):
        pass


def placement_scaled(dpi, design, qt_scale=None):
    """design: the design corner 191,107 of the game's own pixels, in device pixels."""
    ratio = dpi / 96 * (qt_scale or 1)
    other = 120 if dpi == 96 else 96

    def session(s):
        """On a scaled desktop (Xvfb -dpi and Xft.dpi; or QT_SCALE_FACTOR) SETTINGS are
        the screen's device pixels and the desktop's own pixels per inch: the close stores
        the frame as the server shows it, keyed by the screen's device size; a position
        stored at this pixels per inch is applied in device pixels, one stored at another
        is not, and the window opens at its design position."""
        name = "%d dpi%s" % (dpi, " with Qt's own scale %s" % qt_scale if qt_scale else "")
        s.step("%s: the design position" % name)
        g = s.start()
        frame = shown_frame(s, g)
        s.check("%s: the frame at the design corner, %d,%d device pixels" % ((name,) + design),
                frame[:2] == design, "frame %s" % (frame,))
        s.check("%s: the client drawn at the scale %.2f" % (name, ratio),
                abs(g.client_geometry()[2] - 540 * ratio) <= 1, "client %s" % (g.client_geometry(),))
        g.close_box()
        s.check("%s: PixelsPerInch the desktop's %d" % (name, dpi),
                s.setting("PixelsPerInch") == b"%d" % dpi, s.setting("PixelsPerInch"))
        s.check("%s: NormPos the frame the server shows, %s" % (name, frame),
                stored_rect(s) == frame, s.setting("NormPos"))
        key = "NormPos(%dx%d)" % (SCREEN_W, SCREEN_H)
        s.check("%s: keyed by the screen's device pixels, %s" % (name, key),
                s.setting(key) == s.setting("NormPos"), "%s / %s" % (s.setting(key),
                                                                    s.setting("NormPos")))
        size = frame[2:]

        s.step("%s: stored at %d dpi" % (name, dpi))
        with open(s.ini, "wb") as f:
            f.write(b"[SETTINGS]\r\nShowCmd=1\r\nPixelsPerInch=%d\r\nNormPos=%s\r\n"
                    % (dpi, rect_words((300, 210), size)))
        g = s.start()
        frame_becomes(s, "%s: the frame at 300,210 device pixels" % name, g, (300, 210) + size)
        g.close_box()
        s.check("%s: stored there again" % name, stored_rect(s) == (300, 210) + size,
                s.setting("NormPos"))

        s.step("%s: stored at %d dpi" % (name, other))
        with open(s.ini, "wb") as f:
            f.write(b"[SETTINGS]\r\nShowCmd=1\r\nPixelsPerInch=%d\r\nNormPos=%s\r\n"
                    % (other, rect_words((300, 210), size)))
        g = s.start()
        s.check("%s: a position of another pixels per inch is not applied" % name,
                shown_frame(s, g)[:2] == design, "frame %s" % (shown_frame(s, g),))
        g.close_box()
    session.dpi = dpi
    session.qt_scale = qt_scale
    session.game_class = ScaledGame
    return session


placement_scaled_96 = placement_scaled(96, (191, 107))
placement_scaled_120 = placement_scaled(120, (239, 134))
placement_scaled_144 = placement_scaled(144, (287, 161))
placement_scaled_qt150 = placement_scaled(96, (287, 161), qt_scale=1.5)
# --------------------------------------------------------------- other desktops

def frame_extents(s, wid):
    """_NET_FRAME_EXTENTS of a client window: left, right, top, bottom; None without."""
    out = s.desk.x(["xprop", "-id", str(wid), "_NET_FRAME_EXTENTS"], check=False)
    m = re.search(r"= (\d+), (\d+), (\d+), (\d+)", out)
    return tuple(int(v) for v in m.groups()) if m else None


def kwin_placement(s):
    """Under KWin: a stored maximised state is asked for once the window is framed, with
    the maximise action offered, so KWin grants it and its restore goes back to the stored
    rectangle; restored, the window takes the player's moves and is stored normal where
    it was left; a frame stored far off comes whole onto the screen, and what is stored
    is the frame KWin reports, run after run."""
    s.step("the restored frame")
    g = s.start()
    size = g.frame_size
    w, h = size
    extents = frame_extents(s, g.wid)
    s.check("KWin decorates the window (a title bar above it)",
            extents is not None and extents[2] > 0, str(extents))
    g.close_box()

    s.step("maximised")
    s.store_placement((300, 200), size, show_cmd=3)
    def net_wm_state():
        return s.desk.x(["xprop", "-id", str(s.game.wid), "_NET_WM_STATE"])
    g = s.start(settled=lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in net_wm_state())
    wait_still("the maximised frame settles", lambda: shown_frame(s, g))
    # KWin's own restore, as its title bar's button or a double-click on the title gives.
    s.desk.x(["wmctrl", "-i", "-r", hex(g.wid), "-b", "remove,maximized_vert,maximized_horz"])
    wait_for("KWin restores the window", lambda: "MAXIMIZED" not in net_wm_state())
    frame_becomes(s, "restored at the stored rectangle 300,200", g, (300, 200) + size)
    _, moved = g.drag_title(120, 60)
    g.close_box()
    s.check("closed normal: ShowCmd 1", s.setting("ShowCmd") == b"1", s.setting("ShowCmd"))
    s.check("the move is stored: NormPos %d,%d" % moved,
            s.setting("NormPos") == rect_words(moved, size), s.setting("NormPos"))

    s.step("far off")
    want = (SCREEN_W - w, SCREEN_H - h)
    for run in (1, 2, 3):
        s.store_placement((5000, 4000), size)
        g = s.start()
        frame = s.desk.geometry(s.desk.frame_of(g.wid))
        s.check("run %d: the frame comes whole into the bottom right corner" % run,
                frame == want + size, "frame %s" % (frame,))
        g.close_box()
        s.check("run %d: the frame stored is the one on the screen" % run,
                s.setting("NormPos") == rect_words(frame[:2], size), s.setting("NormPos"))


kwin_placement.desktop = KWinDesktop

# What an X11 session stored: maximised, at a corner of its own.
X11_SETTINGS = [("Flags", b"0"), ("ShowCmd", b"3"), ("PixelsPerInch", b"96"),
                ("MinMaxPos(1024x768)", b"-1,-1,-1,-1"), ("MinMaxPos", b"-1,-1,-1,-1"),
                ("NormPos(1024x768)", b"297,170,843,627"), ("NormPos", b"297,170,843,627")]


def store_x11_settings(s):
    with open(s.ini, "wb") as f:
        f.write(b"[SETTINGS]\r\n" + b"".join(b"%s=%s\r\n" % (k.encode(), v)
                                            for k, v in X11_SETTINGS))


def check_written_back(s, what):
    keys = s.section(s.read_ini(), "SETTINGS") or []
    # Keys the file had keep their places; the others follow.
    s.check(what + ": the ten keys", sorted(k for k, _ in keys) == sorted(SETTINGS_KEYS),
            str([k for k, _ in keys]))
    v = dict(keys)
    bad = ["%s=%s" % (k, v.get(k)) for k, want in X11_SETTINGS if v.get(k) != want]
    s.check(what + ": the placement read goes back unchanged", not bad, ", ".join(bad))


def ok_tick(img):
    """Top left of the green tick on the new-game dialog's OK button, or None."""
    pts = [(x, y) for y in range(0, img.h, 1) for x in range(0, img.w, 2)
           if (lambda p: p[1] > 90 and p[0] < 60 and p[2] < 60)(img.px(x, y))]
    return (min(x for x, _ in pts), min(y for _, y in pts)) if pts else None


def dialog_title_row(img, tick):
    """On the row of the title in Qt's title bar over the dialog (173 pixels above the
    tick: the OK button lies 150 below the client area's top, the bar's middle 15
    above it): the centre of the close button, the rightmost of the bar's ink, and the
    right end of the title's ink, the last ink left of the three buttons."""
    y = tick[1] - 173
    ink = [x for x in range(tick[0], img.w) if sum(img.px(x, y)) < 3 * 100]
    clusters = []
    for x in ink:
        if clusters and x - clusters[-1][1] <= 4:
            clusters[-1][1] = x
        else:
            clusters.append([x, x])
    if len(clusters) < 3:
        return None
    close = (clusters[-1][0] + clusters[-1][1]) // 2
    title = [c for c in clusters if c[1] <= close - 60]
    return (close, title[-1][1]) if title else None


def weston_native(s):
    """On weston without Xwayland the game opens its window through Qt's Wayland plugin.
    A stored maximised state and the maximise button of Qt's title bar leave the window
    normal and the game running; the placement read goes back to the file unchanged, run
    after run. Without the plugin, the start ends with one line naming the package."""
    s.step("a maximised state stored by an X11 session")
    store_x11_settings(s)
    g = s.start()
    where = g.origin
    s.step("the title bar's maximise button")
    g.click_title_button(1)
    g.pending = "mouse"
    try:
        g.barrier()   # the game has handled the click and still takes input
    except CheckFailed:
        s.check("the game still runs", g.running(), "exit status %s" % g.proc.poll())
        raise
    s.check("the window is not maximised: the board where it was",
            wait_still("the board holds still", g.locate_board) == where,
            "board at %s, was at %s" % (g.locate_board(), where))
    g.write(5, [(1, 1)])
    s.expect("the game in progress goes on", picture({(1, 1): 5}, gray=row(1) | col(1) | box(1, 1)))

    s.step("the new-game dialog minimised from its title bar")
    titles = g.menu_titles()
    g.mouse("mousemove", *titles[0], "mousedown", 1, "mouseup", 1)
    wait_for("the menu Игра opens", lambda: s.desk.screenshot() and True)
    g.mouse("mousemove", titles[0][0] + 10, titles[0][1] + 22, "mousedown", 1, "mouseup", 1)
    tick = wait_for("the dialog shows its OK button", lambda: ok_tick(s.desk.screenshot()))
    title = dialog_title_row(s.desk.screenshot(), tick)
    s.check("the dialog's whole title fits its title bar", title is not None, "tick at %s" % (tick,))
    close, ink_right = title
    # Qt clips the title 5 pixels short of the minimise button, 9 + 2 x 23 left of the
    # close button's centre: a title cut there ends right at the clip.
    s.check("the title ends clear of the clip", ink_right <= close - 60 - 2,
            "title ink to x %d, clipped at %d" % (ink_right, close - 60))
    g.mouse("mousemove", close - 2 * 23, tick[1] - 173, "mousedown", 1, "mouseup", 1)
    wait_for("the compositor hides the dialog", lambda: not ok_tick(s.desk.screenshot()))
    # The player turns to the main window.
    g.mouse("mousemove", g.origin[0] + 500, g.origin[1] + 300, "mousedown", 1, "mouseup", 1)
    tick = wait_for("the dialog comes back", lambda: ok_tick(s.desk.screenshot()))
    g.mouse("mousemove", tick[0] + 3, tick[1] + 3, "mousedown", 1, "mouseup", 1)
    g.pending = None
    s.expect("its OK with Пустое поле empties the board", picture())
    g.exit_command()
    check_written_back(s, "Выход")

    s.step("the next start")
    g = s.start()
    s.check("opens again", g.running())
    g.close_box()
    check_written_back(s, "the close box")

    s.step("without Qt's Wayland plugin")
    dirs = qt_platform_dirs()
    s.check("Qt's platform plugins found", bool(dirs), "no /usr/lib/*/qt6/plugins/platforms")
    bare = os.path.join(s.desk.tmp, "platforms")
    os.makedirs(bare)
    for d in dirs[:1]:
        for name in os.listdir(d):
            if "wayland" not in name:
                shutil.copy2(os.path.join(d, name), bare)
    before = open(s.ini, "rb").read()
    # Qt's folder is covered in a mount namespace of the run's own, which nothing outside
    # it sees; without root, in a user namespace of its own too.
    ns = private_mounts_or_skip()
    # "covered" on stdout once the bind is made, just before the game starts: the status
    # below is then the game's, never that of unshare or mount, which exit 1 as well.
    r = subprocess.run(ns + ["sh", "-c", 'mount --bind "$0" "$1" && echo covered && exec "$2"',
                             bare, dirs[0], s.copy], cwd=s.elsewhere, env=s.desk.game_env,
                       capture_output=True, timeout=WAIT)
    lines = r.stderr.decode("utf-8", "replace").splitlines()
    s.check("Qt's plugins covered before the game starts",
            r.stdout.decode("utf-8", "replace").splitlines()[:1] == ["covered"],
            "status %d, stderr %r" % (r.returncode, lines))
    s.check("exit status 1, not Qt's abort", r.returncode == 1, "status %d" % r.returncode)
    s.check("one line on stderr, naming qt6-wayland",
            len(lines) == 1 and lines[0].startswith("kvadrel: ") and "qt6-wayland" in lines[0],
            repr(lines))
    s.check("the file is left alone", open(s.ini, "rb").read() == before)


weston_native.desktop = WestonDesktop
weston_native.game_class = WaylandGame


def weston_xwayland(s):
    """On weston with Xwayland the game takes X11, whose window the X tools find. weston
    places X11 windows itself and reports positions that are not where it shows them
    (from its shadow's corner): the placement read goes back to the file unchanged.
    (One run: under load weston may show a closed X11 window again beside the next.)"""
    store_x11_settings(s)
    g = s.start()
    ws = s.desk.game_x(["xdotool", "search", "--onlyvisible", "--name", "^Kvadrel$"],
                       check=False).split()
    s.check("the window is an X11 window of Xwayland", len(ws) >= 1, str(ws))
    g.exit_command()
    check_written_back(s, "Выход")


weston_xwayland.desktop = WestonXwaylandDesktop
weston_xwayland.game_class = WaylandGame


SESSIONS = {
    "first_start_and_play": first_start_and_play,
    "trial_and_solve": trial_and_solve,
    "new_games": new_games,
    "saved_game_and_placement": saved_game_and_placement,
    "two_copies_one_file": two_copies_one_file,
    "file_size_limit": file_size_limit,
    "few_open_files": few_open_files,
    "restored_placement": restored_placement,
    "placement_on_two_screens": placement_on_two_screens,
    "options_and_keys": options_and_keys,
    "dialog_owner": dialog_owner,
    "overlay_while_generating": overlay_while_generating,
    "stalled_window_manager": stalled_window_manager,
    "display_base": display_base,
    "overlay_clicks": overlay_clicks,
    "press_while_held": press_while_held,
    "placement_under_twm": placement_under_twm,
    "placement_under_fluxbox": placement_under_fluxbox,
    "placement_under_metacity": placement_under_metacity,
    "placement_under_xfwm4": placement_under_xfwm4,
    "placement_under_icewm": placement_under_icewm,
    "placement_under_openbox": placement_under_openbox,
    "placement_scaled_96": placement_scaled_96,
    "placement_scaled_120": placement_scaled_120,
    "placement_scaled_144": placement_scaled_144,
    "placement_scaled_qt150": placement_scaled_qt150,
    "kwin_placement": kwin_placement,
    "weston_native": weston_native,
    "weston_xwayland": weston_xwayland,
}
SESSIONS.update(("overlay_clicks_under_" + wm, composited_overlay_clicks(wm))
                for wm in COMPOSITING_WMS)
SESSIONS.update(("dialog_minimised_" + wm, dialog_minimised(wm, keeps))
                for wm, keeps in DIALOG_WMS.items())

# kvadrel.exe under Wine: the same sessions where Wine shows what Windows does.
WINE_SESSIONS = {
    "first_start_and_play": first_start_and_play,
    "trial_and_solve": trial_and_solve,
    "new_games": new_games,
    "saved_game_and_placement": saved_game_and_placement,
    "restored_placement": restored_placement,
    "windows_placement": windows_placement,
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary", nargs="?")
    ap.add_argument("session", nargs="?", choices=sorted(set(SESSIONS) | set(WINE_SESSIONS)))
    ap.add_argument("--artifacts")
    ap.add_argument("--list", action="store_true")
    ap.add_argument("--wine", nargs="?", const="", metavar="PREFIX",
                    help="run kvadrel.exe under Wine in PREFIX")
    ap.add_argument("--keep-going", action="store_true",
                    help="report every failing check instead of stopping at the first")
    a = ap.parse_args()
    if a.list:
        print("\n".join(WINE_SESSIONS if a.wine is not None else SESSIONS))
        return 0
    if not a.binary or not a.session:
        ap.error("BINARY and SESSION are required")
    # A polite stop (ctest's timeout, Ctrl+C) unwinds through the clean-up like a failure.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(3))
    wine = os.path.abspath(a.wine) if a.wine else None
    binary = os.path.abspath(a.binary)
    if wine and binary.endswith(".zip"):
        # The zip a player downloads, unpacked as a player would: one folder, kvadrel.exe
        # and all it needs in it, and no ini file.
        unpacked = tempfile.mkdtemp(prefix="kvadrel-zip-")
        atexit.register(shutil.rmtree, unpacked, True)
        with zipfile.ZipFile(binary) as z:
            names = z.namelist()
            z.extractall(unpacked)
        tops = {n.split("/")[0] for n in names}
        if len(tops) != 1 or any(n.lower().endswith(".ini") for n in names):
            print("FAILED check 'the zip is one folder without an ini file': %s" % sorted(tops))
            return 1
        folder = os.path.join(unpacked, tops.pop())
        # The licence texts of what ships beside the game: Qt's (LGPL, used as shared
        # libraries), the MinGW runtime's and the game's own, each with words of its own.
        notices = [
            ("LICENSE", "MIT License"),
            ("licenses/qt/LGPL-3.0-only.txt", "GNU LESSER GENERAL PUBLIC LICENSE"),
            ("licenses/qt/qt6-base-dev-tools.txt", "src/3rdparty/freetype"),
            ("licenses/mingw/gcc-mingw-w64-x86-64-posix-runtime.txt",
             "GCC RUNTIME LIBRARY EXCEPTION"),
            ("licenses/mingw/mingw-w64-x86-64-dev.txt", "winpthreads"),
            ("licenses/translations/qt6-translations-l10n.txt", "Copyright"),
        ]
        for name, words in notices:
            path = os.path.join(folder, name)
            text = open(path, encoding="utf-8", errors="replace").read() if os.path.isfile(
                path) else ""
            if words not in text:
                print("FAILED check 'the zip holds %s with %r': %s" %
                      (name, words, "missing" if not text else "not in it"))
                return 1
        binary = os.path.join(folder, "kvadrel.exe")
    sessions = WINE_SESSIONS if wine else SESSIONS
    if a.session not in sessions:
        ap.error("%s is no session %s" % (a.session, "under Wine" if wine else "of the Linux build"))
    s = Session(binary, a.artifacts, a.keep_going, wine)
    s.current = a.session
    t0 = time.monotonic()
    try:
        s.run(sessions[a.session])
    except CheckFailed:
        return 1
    except Skipped as e:
        print("%s: skipped after %d checks passed: %s" % (a.session, len(s.passed), e))
        return SKIPPED
    except Exception:
        traceback.print_exc()
        return 2
    print("%s: %d checks passed, %d failed (%.1f s)" % (a.session, len(s.passed), len(s.failed),
                                                       time.monotonic() - t0))
    return 1 if s.failed else 0


if __name__ == "__main__":
    sys.exit(main())
