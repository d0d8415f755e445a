# SPDX-License-Identifier: MIT
"""A private X desktop for driving the real kvadrel binary.

Starts its own Xvfb (on a free display, chosen by the server itself through
-displayfd, or the first free one from $KVADREL_E2E_DISPLAY_BASE on) and openbox,
runs the program from a copy in a temporary folder with another current directory,
sends only real input (XTest, see Input; xdotool for what that does not cover) and
reads only screenshots and the ini file.

Conventions: rows and columns are 1..9, row first. "Client" coordinates are
those of the game's 540 x 405 working area below the menu bar, found on the
screen by the black 375 x 375 backing panel at (6, 8). Colours are (r, g, b)
tuples of 0..255; the screen runs at depth 24, so they arrive unchanged.
"""

import ctypes
import mmap
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time

SILVER = (192, 192, 192)
GRAY = (128, 128, 128)
RED = (255, 0, 0)
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
COLOUR_NAMES = {SILVER: "silver", GRAY: "gray", RED: "red", WHITE: "white", BLACK: "black"}

SCREEN_W, SCREEN_H = 1024, 768
WAIT = 20.0          # upper bound for any one thing to appear; never a measurement
POLL = 0.05

TOOLS = ["Xvfb", "xdotool", "wmctrl", "xwininfo", "xprop", "import"]

# The window managers a desktop may run: how each is started in a session of its own (its
# files under home), and whether it is running. twm knows no EWMH and so names no
# supporting window: it is running once it has made its own windows on the root.
# twm closes a window (WM_DELETE_WINDOW, as a close box does) with Alt+F4 here.
# Its fonts are the server's built-in one: the system may have no others.
TWMRC = ("RandomPlacement\nUsePPosition \"on\"\nNoGrabServer\nDecorateTransients\n"
         "TitleFont \"fixed\"\nMenuFont \"fixed\"\nIconFont \"fixed\"\nResizeFont \"fixed\"\n"
         "IconManagerFont \"fixed\"\n\"F4\" = m : window|title|frame : f.delete\n")


def _wm_named(desk):
    return "_NET_SUPPORTING_WM_CHECK(WINDOW)" in desk.x(["xprop", "-root",
                                                           "_NET_SUPPORTING_WM_CHECK"])


def _twm(home):
    with open(os.path.join(home, ".twmrc"), "w") as f:
        f.write(TWMRC)
    return ["twm", "-f", os.path.join(home, ".twmrc")]


def _fluxbox(home):
    # No wallpaper: fluxbox would set one with a helper whose failure box covers the game.
    rc = os.path.join(home, ".fluxbox")
    os.makedirs(rc, exist_ok=True)
    with open(os.path.join(rc, "overlay"), "w") as f:
        f.write("background: none\n")
    with open(os.path.join(rc, "init"), "w") as f:
        f.write("session.styleOverlay: %s\nsession.screen0.rootCommand:\n"
                % os.path.join(rc, "overlay"))
    return ["fluxbox", "-rc", os.path.join(rc, "init")]


def _i3(home):
    # A configuration of its own: without one i3 starts its first-run wizard. It floats
    # the game's fixed-size window and the dialog of its own accord.
    path = os.path.join(home, "i3.config")
    with open(path, "w") as f:
        f.write("# i3 config file (v4)\nfont pango:DejaVu Sans 8\n")
    return ["i3", "-c", path]


WINDOW_MANAGERS = {
    "openbox": (lambda home: ["openbox", "--sm-disable"], _wm_named),
    "twm": (_twm, lambda desk: re.search(r"\b[1-9]\d* child",
                                         desk.x(["xwininfo", "-root", "-children"]))),
    "fluxbox": (_fluxbox, _wm_named),
    "metacity": (lambda home: ["metacity", "--sm-disable"], _wm_named),
    # xfwm4 takes its settings from xfconf, over a session bus of its own.
    "xfwm4": (lambda home: ["dbus-run-session", "--", "xfwm4", "--compositor=off",
                            "--sm-client-disable"], _wm_named),
    # mutter always draws through its compositor; it too wants a session bus.
    "mutter": (lambda home: ["dbus-run-session", "--", "mutter", "--x11", "--replace",
                             "--sm-disable"], _wm_named),
    "icewm": (lambda home: ["icewm"], _wm_named),
    "i3": (_i3, _wm_named),
}


class CheckFailed(AssertionError):
    def __init__(self, name, detail):
        super().__init__(f"{name}: {detail}")
        self.name = name
        self.detail = detail


def colour_name(c):
    return COLOUR_NAMES.get(tuple(c), "#%02X%02X%02X" % tuple(c))


def cell_rect(r, c):
    """Client rectangle (x, y, w, h) of Panel_r_c."""
    return (11 + 40 * (c - 1) + 3 * ((c - 1) // 3), 13 + 40 * (r - 1) + 3 * ((r - 1) // 3), 40, 40)


def palette_rect(d):
    """Client rectangle of SpeedButton<d>; 0 is the eraser."""
    if d == 0:
        return (435, 134, 40, 40)
    return (395 + 40 * ((d - 1) % 3), 14 + 40 * ((d - 1) // 3), 40, 40)


# --------------------------------------------------------------------------- images

class Image:
    """An RGB screenshot (binary PPM as ImageMagick writes it)."""

    def __init__(self, ppm):
        tokens = []
        pos = 0
        while len(tokens) < 4:
            while ppm[pos:pos + 1].isspace():
                pos += 1
            if ppm[pos:pos + 1] == b"#":
                pos = ppm.index(b"\n", pos)
                continue
            end = pos
            while not ppm[end:end + 1].isspace():
                end += 1
            tokens.append(ppm[pos:end])
            pos = end
        if tokens[0] != b"P6" or tokens[3] != b"255":
            raise ValueError("expected an 8-bit binary PPM, got %r" % tokens)
        self.w, self.h = int(tokens[1]), int(tokens[2])
        self.data = ppm[pos + 1:pos + 1 + 3 * self.w * self.h]

    def px(self, x, y):
        i = 3 * (y * self.w + x)
        d = self.data
        return (d[i], d[i + 1], d[i + 2])

    def region(self, x, y, w, h):
        return [[self.px(x + i, y + j) for i in range(w)] for j in range(h)]

    def save(self, path):
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (self.w, self.h))
            f.write(self.data)


def mode_colour(pixels):
    counts = {}
    for row in pixels:
        for p in row:
            counts[p] = counts.get(p, 0) + 1
    return max(counts.items(), key=lambda kv: kv[1])[0]


def dist2(a, b):
    return (a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2 + (a[2] - b[2]) ** 2


class Glyph:
    """The ink of a caption on a flat background: its colour and its cropped mask."""

    def __init__(self, pixels, bg):
        self.bg = bg
        self.mask = []
        self.colour = None
        odd = [p for row in pixels for p in row if p != bg]
        if len(odd) < 12:
            return
        far = max(odd, key=lambda p: dist2(p, bg))
        if dist2(far, bg) < 40 ** 2:
            return
        b0, b1, b2 = bg
        d0, d1, d2 = far[0] - b0, far[1] - b1, far[2] - b2
        den = float(d0 * d0 + d1 * d1 + d2 * d2)
        rows = []
        core = []
        for row in pixels:
            bits = 0
            for i, p in enumerate(row):
                if p == bg:
                    continue
                t = ((p[0] - b0) * d0 + (p[1] - b1) * d1 + (p[2] - b2) * d2) / den
                if t >= 0.5:
                    bits |= 1 << i
                    if t >= 0.85:
                        core.append(p)
            rows.append(bits)
        if sum(r.bit_count() for r in rows) < 12:
            return
        ys = [j for j, bits in enumerate(rows) if bits]
        allbits = 0
        for bits in rows:
            allbits |= bits
        low = (allbits & -allbits).bit_length() - 1
        self.mask = [bits >> low for bits in rows[ys[0]:ys[-1] + 1]]
        self.colour = tuple(round(sum(p[k] for p in core) / len(core)) for k in range(3))

    @property
    def blank(self):
        return not self.mask


def mask_distance(a, b):
    """Share of differing ink pixels of two masks (rows as bit sets), best over one-pixel shifts."""
    best = 1.0
    for dy in (-1, 0, 1):
        for shift in (-1, 0, 1):
            diff = total = 0
            for y in range(min(0, dy), max(len(a), len(b) + dy)):
                ra = a[y] if 0 <= y < len(a) else 0
                yb = y - dy
                rb = b[yb] if 0 <= yb < len(b) else 0
                rb = rb << 1 if shift > 0 else rb >> 1 if shift < 0 else rb
                diff += (ra ^ rb).bit_count()
                total += (ra | rb).bit_count()
            if total:
                best = min(best, diff / total)
    return best


class FrameBuffer:
    """The screen of an Xvfb started with -fbdir: an XWD image that the server draws
    into as it executes each request, mapped here. A read sees the screen at that very
    moment, with no request to the server, so a picture that stands only for some
    milliseconds can be caught while it stands."""

    def __init__(self, path):
        f = open(path, "rb")
        self.map = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
        f.close()
        head = [int.from_bytes(self.map[4 * i:4 * i + 4], "big") for i in range(25)]
        size, version, fmt, depth, self.w, self.h = head[:6]
        byte_order, bpp, self.stride, ncolors = head[7], head[11], head[12], head[19]
        if version != 7 or fmt != 2 or bpp != 32 or byte_order != 0 or depth != 24:
            raise ValueError("unexpected frame buffer layout %r" % head[:13])
        self.offset = size + 12 * ncolors

    def region(self, x, y, w, h):
        """The raw rows (B, G, R, X per pixel) of a rectangle, as one bytes object."""
        m, o, st = self.map, self.offset + 4 * x, self.stride
        return b"".join(m[o + st * j:o + st * j + 4 * w] for j in range(y, y + h))

    @staticmethod
    def pixels(raw, w):
        """Rows of (r, g, b) of a region read by region()."""
        px = [(raw[i + 2], raw[i + 1], raw[i]) for i in range(0, len(raw), 4)]
        return [px[k:k + w] for k in range(0, len(px), w)]

    def close(self):
        self.map.close()


# --------------------------------------------------------------------------- processes

_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # Should this script be killed outright (a test timeout), its children go with it.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


class Processes:
    """Everything the suite starts, each in its own process group, stopped in reverse order."""

    def __init__(self):
        self.started = []

    def start(self, argv, **kw):
        p = subprocess.Popen(argv, start_new_session=True, preexec_fn=_die_with_parent, **kw)
        self.started.append(p)
        return p

    def stop(self, p, grace=5.0):
        if p.poll() is None:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                p.wait(timeout=grace)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                p.wait()
        else:
            # The leader is gone; members of its group may not be.
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        if p in self.started:
            self.started.remove(p)

    def stop_all(self):
        for p in reversed(list(self.started)):
            self.stop(p)



def main_on_private_bus(script, flag, make_session, label):
    """The main of a session played through the accessibility bus: run again under a
    session bus of its own (never the user's; it ends with the script), then
    make_session(binary, artifacts).run(); prints the checks passed and returns the
    exit status: 1 a failed check, 2 any other failure."""
    import argparse
    import sys
    import traceback
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--artifacts")
    a = ap.parse_args()
    if os.environ.get(flag) != "1":
        os.environ[flag] = "1"
        os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable,
                                       os.path.abspath(script)] + sys.argv[1:])
    # Should dbus-run-session be stopped, this script stops with it.
    ctypes.CDLL(None).prctl(1, signal.SIGTERM, 0, 0, 0)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(3))
    s = make_session(os.path.abspath(a.binary), a.artifacts)
    t0 = time.monotonic()
    try:
        s.run()
    except CheckFailed:
        return 1
    except Exception:
        traceback.print_exc()
        return 2
    print("%s: %d checks passed (%.1f s)" % (label, len(s.passed), time.monotonic() - t0))
    return 0

def wait_for(what, fn, timeout=WAIT):
    """Poll fn until it returns something true; raise CheckFailed(what) at the deadline."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        try:
            last = fn()
        except (subprocess.CalledProcessError, ValueError):
            last = None
        if last:
            return last
        if time.monotonic() > deadline:
            raise CheckFailed(what, "did not happen within %.0f s" % timeout)
        time.sleep(POLL)


def wait_still(what, fn, accept=lambda v: True, timeout=WAIT):
    """Poll fn until two readings in a row agree and accept() takes them; return the reading."""
    last = []

    def settled():
        v = fn()
        same = bool(last) and last[-1] == v
        last[:] = [v]
        return (v,) if same and accept(v) else None
    return wait_for(what, settled, timeout)[0]


# --------------------------------------------------------------------------- the X server

# KVADREL_E2E_DISPLAY_BASE: the first display number to try, so that suites sharing a
# machine can keep to ranges of their own; unset, the server takes the first free one.
DISPLAY_BASE = "KVADREL_E2E_DISPLAY_BASE"
DISPLAY_TRIES = 100


def start_xvfb(procs, logdir, size=(SCREEN_W, SCREEN_H), extra=()):
    """An Xvfb started through procs, its log in logdir: (process, display name)."""
    base = os.environ.get(DISPLAY_BASE, "").strip()
    numbers = range(int(base), int(base) + DISPLAY_TRIES) if base else [None]
    deadline = time.monotonic() + WAIT
    for n in numbers:
        rfd, wfd = os.pipe()
        with open(os.path.join(logdir, "xvfb.log"), "ab") as log:
            xvfb = procs.start(
                ["Xvfb"] + ([":%d" % n] if n is not None else []) +
                ["-displayfd", str(wfd), "-screen", "0", "%dx%dx24" % tuple(size),
                 "-nolisten", "tcp", "-noreset"] + list(extra),
                pass_fds=(wfd,), stdout=log, stderr=log, stdin=subprocess.DEVNULL)
        os.close(wfd)
        number = b""
        try:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([rfd], [], [], left)[0]:
                    raise RuntimeError("Xvfb did not report its display")
                chunk = os.read(rfd, 16)
                if not chunk:
                    break
                number += chunk
        finally:
            os.close(rfd)
        if number.endswith(b"\n"):
            return xvfb, ":" + number.decode().strip()
        # Ended before it reported: with a number of our choosing, most likely one that
        # another server holds; try the next.
        procs.stop(xvfb)
        if n is None:
            break
    raise RuntimeError("Xvfb did not start; see " + os.path.join(logdir, "xvfb.log"))


# --------------------------------------------------------------------------- the desktop

# The suite's own input: XTest requests over the suite's own X connection.
#
# A window manager that binds a button on client windows (openbox does, for click to
# focus) grabs it synchronously: each press freezes the pointer until the manager lets
# it go. Events meanwhile wait in the server, but a move among them sets the pointer at
# once, and a release let go later is delivered where that move put the pointer: outside
# the widget that took the press, so no click. A synchronous key grab (openbox grabs its
# keys without) holds keys the same way, and a click sent meanwhile overtakes them. So
# after every press and release the input waits until the server's own state
# (XQueryPointer's buttons, XQueryKeymap's keys) shows it applied, as a hand that cannot
# move on before the button is up; a stalled window manager then only slows the suite
# down. A press or release the server still holds at the bound is a failed check.

_XLIB_TYPES = {
    "XOpenDisplay": (ctypes.c_void_p, [ctypes.c_char_p]),
    "XCloseDisplay": (ctypes.c_int, [ctypes.c_void_p]),
    "XDefaultRootWindow": (ctypes.c_ulong, [ctypes.c_void_p]),
    "XSync": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int]),
    "XQueryPointer": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_ulong]
                      + [ctypes.POINTER(ctypes.c_ulong)] * 2
                      + [ctypes.POINTER(ctypes.c_int)] * 4 + [ctypes.POINTER(ctypes.c_uint)]),
    "XQueryKeymap": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_char * 32]),
    "XStringToKeysym": (ctypes.c_ulong, [ctypes.c_char_p]),
    "XKeysymToKeycode": (ctypes.c_ubyte, [ctypes.c_void_p, ctypes.c_ulong]),
    "XkbKeycodeToKeysym": (ctypes.c_ulong, [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                            ctypes.c_int]),
}
_XTST_TYPES = {
    "XTestQueryExtension": (ctypes.c_int, [ctypes.c_void_p] + [ctypes.POINTER(ctypes.c_int)] * 4),
    "XTestFakeMotionEvent": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                            ctypes.c_int, ctypes.c_ulong]),
    "XTestFakeButtonEvent": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                            ctypes.c_ulong]),
    "XTestFakeKeyEvent": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                         ctypes.c_ulong]),
}


def _load(name, types):
    lib = ctypes.CDLL(name)
    for fn, (res, args) in types.items():
        f = getattr(lib, fn)
        f.restype, f.argtypes = res, args
    return lib


# xdotool's names for the modifiers, which sessions write as "ctrl+n".
KEY_ALIASES = {"alt": "Alt_L", "ctrl": "Control_L", "control": "Control_L", "meta": "Meta_L",
               "super": "Super_L", "shift": "Shift_L"}
# The pause between two keys typed in a row, as xdotool's --delay: two strokes of one key
# within one millisecond look to the toolkit like the key's auto-repeat.
KEY_GAP = 0.015


class Input:
    """Pointer and keyboard of one display, driven through XTest.

    release_bound: how long a press or release may stay unapplied (a window manager's
    grab holding it) before that is a failed check.
    """

    def __init__(self, display, release_bound=WAIT):
        self.xlib = _load("libX11.so.6", _XLIB_TYPES)
        self.xtst = _load("libXtst.so.6", _XTST_TYPES)
        self.release_bound = release_bound
        self.dpy = self.xlib.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + display)
        i = ctypes.c_int()
        if not self.xtst.XTestQueryExtension(self.dpy, *[ctypes.byref(i)] * 4):
            self.close()
            raise RuntimeError("the X server has no XTest")
        self.root = self.xlib.XDefaultRootWindow(self.dpy)

    def close(self):
        if self.dpy:
            self.xlib.XCloseDisplay(self.dpy)
            self.dpy = None

    # -- the server's state

    def pointer(self):
        """(x, y, button mask) of the core pointer as the server has it now."""
        w = [ctypes.c_ulong() for _ in range(2)]
        v = [ctypes.c_int() for _ in range(4)]
        mask = ctypes.c_uint()
        self.xlib.XQueryPointer(self.dpy, self.root, *[ctypes.byref(a) for a in w + v],
                                ctypes.byref(mask))
        return v[0].value, v[1].value, mask.value

    def keys_down(self):
        keymap = (ctypes.c_char * 32)()
        self.xlib.XQueryKeymap(self.dpy, keymap)
        bits = keymap.raw
        return {k for k in range(8, 256) if bits[k // 8] >> (k % 8) & 1}

    def _applied(self, what, fn):
        """Poll fn, quickly at first, until it holds; at the bound, a failed check."""
        self.xlib.XSync(self.dpy, 0)
        deadline = time.monotonic() + self.release_bound
        pause = 0.0005
        while not fn():
            if time.monotonic() > deadline:
                raise CheckFailed(what, "the X server still holds it after %.1f s: a grab "
                                  "keeps the device frozen" % self.release_bound)
            time.sleep(pause)
            pause = min(2 * pause, POLL)

    # -- the pointer

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, int(x), int(y), 0)
        self.xlib.XSync(self.dpy, 0)

    def button(self, button, down):
        button = int(button)
        self.xtst.XTestFakeButtonEvent(self.dpy, button, bool(down), 0)
        if not 1 <= button <= 5:
            self.xlib.XSync(self.dpy, 0)      # the core state has no bit for it
            return
        bit = 1 << (7 + button)
        self._applied("button %d %s applied" % (button, "press" if down else "release"),
                      lambda: bool(self.pointer()[2] & bit) == bool(down))

    # -- the keyboard

    def chord(self, combo):
        """Keycodes to hold, in order, for a key as xdotool writes it ("ctrl+alt+4");
        None when the keyboard map has no key for it."""
        codes = []
        for name in combo.split("+"):
            sym = self.xlib.XStringToKeysym(KEY_ALIASES.get(name.lower(), name).encode())
            code = self.xlib.XKeysymToKeycode(self.dpy, sym) if sym else 0
            if not code:
                return None
            if self.xlib.XkbKeycodeToKeysym(self.dpy, code, 0, 0) != sym:
                if self.xlib.XkbKeycodeToKeysym(self.dpy, code, 0, 1) != sym:
                    return None
                codes.append(self.xlib.XKeysymToKeycode(
                    self.dpy, self.xlib.XStringToKeysym(b"Shift_L")))
            codes.append(code)
        return list(dict.fromkeys(codes))   # "shift+A" holds Shift once

    def key_event(self, code, down):
        self.xtst.XTestFakeKeyEvent(self.dpy, code, bool(down), 0)
        self._applied("key %d %s applied" % (code, "press" if down else "release"),
                      lambda: (code in self.keys_down()) == bool(down))

    def stroke(self, codes):
        for c in codes:
            self.key_event(c, True)
        for c in reversed(codes):
            self.key_event(c, False)


class KeyGrab:
    """A window manager's synchronous grab of one key on the root window, over a
    connection of its own: each press of it freezes the keyboard until release() lets
    the held events go on to the focus."""

    _TYPES = {
        "XGrabKey": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong,
                                    ctypes.c_int, ctypes.c_int, ctypes.c_int]),
        "XAllowEvents": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int, ctypes.c_ulong]),
    }
    _ANY_MODIFIER, _GRAB_SYNC, _GRAB_ASYNC, _REPLAY_KEYBOARD = 1 << 15, 0, 1, 5

    def __init__(self, display, key):
        self.conn = Input(display)
        self.xlib = _load("libX11.so.6", self._TYPES)
        (code,) = self.conn.chord(key)
        self.xlib.XGrabKey(self.conn.dpy, code, self._ANY_MODIFIER, self.conn.root, 0,
                           self._GRAB_ASYNC, self._GRAB_SYNC)
        self.conn.xlib.XSync(self.conn.dpy, 0)

    def release(self):
        self.xlib.XAllowEvents(self.conn.dpy, self._REPLAY_KEYBOARD, 0)
        self.conn.xlib.XSync(self.conn.dpy, 0)

    def close(self):
        self.conn.close()


# xdotool's pointer and key commands that Input carries out, with their number of words
# (None: all that follow). Anything else, or any option but key's --delay, goes to xdotool.
INPUT_VERBS = {"mousemove": 2, "mousedown": 1, "mouseup": 1, "click": 1, "sleep": 1,
               "key": None, "keydown": None, "keyup": None}


def input_script(args):
    """[(verb, words, key's --delay in seconds or None)] for xdotool arguments made only
    of commands Input carries out, else None."""
    script, i = [], 0
    while i < len(args):
        verb = args[i]
        if verb not in INPUT_VERBS:
            return None
        n = INPUT_VERBS[verb]
        words = args[i + 1:] if n is None else args[i + 1:i + 1 + n]
        delay = None
        if verb == "key" and words[:1] == ["--delay"] and len(words) > 1:
            delay, words = float(words[1]) / 1000, words[2:]
        if (n is not None and len(words) != n) or not words or \
                any(w.startswith("-") and not w.lstrip("-").isdigit() for w in words):
            return None
        script.append((verb, words, delay))
        i += 1 + len(words) + (2 if delay is not None else 0)
    return script or None


class Desktop:
    """Xvfb + a window manager (openbox unless named), owned by this object; use as a
    context manager.

    monitors: None for one screen of SCREEN_W x SCREEN_H; else [(x, y, w, h), ...], the
    first one primary, laid out as RandR monitors on one X screen that holds them all.
    framebuffer: the server keeps its screen in a file, read by frames().
    wm: the window manager, a key of WINDOW_MANAGERS.
    """

    def __init__(self, artifacts=None, monitors=None, framebuffer=False, wm="openbox"):
        self.monitors = monitors
        self.wm_name = wm
        self.ewmh = wm != "twm"   # the window manager names the active window, closes on request
        tools = TOOLS + [wm] + (["xrandr"] if monitors else [])
        missing = [t for t in tools if shutil.which(t) is None]
        if missing:
            raise RuntimeError("missing tools: " + " ".join(missing))
        self.procs = Processes()
        self.tmp = tempfile.mkdtemp(prefix="kvadrel-e2e-")
        self.artifacts = artifacts
        self.env = None
        self.last_image = None
        self.game_windows = set()   # main windows of the games running on this desktop
        self.framebuffer = framebuffer
        self.fb = None
        self.input = None
        # A scaled desktop: the server's pixels per inch (Xvfb -dpi) and the one the desktop
        # asks its programs to draw at (Xft.dpi); qt_scale: a scale asked of Qt alone.
        self.dpi = None
        self.qt_scale = None

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def _start(self):
        home = os.path.join(self.tmp, "home")
        os.makedirs(home)
        size = (SCREEN_W, SCREEN_H)
        if self.monitors:
            size = (max(x + w for x, y, w, h in self.monitors),
                    max(y + h for x, y, w, h in self.monitors))
        fbdir = []
        if self.framebuffer:
            os.makedirs(os.path.join(self.tmp, "fb"))
            fbdir = ["-fbdir", os.path.join(self.tmp, "fb")]
        dpi = ["-dpi", str(self.dpi)] if self.dpi else []
        self.xvfb, display = start_xvfb(self.procs, self.tmp, size, fbdir + dpi)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "WAYLAND", "XDG_", "DBUS_SESSION"))}
        env.update(DISPLAY=display, HOME=home, XDG_RUNTIME_DIR=home,
                   XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   QT_QPA_PLATFORM="xcb", LANG="C.UTF-8", LC_ALL="C.UTF-8",
                   # A session bus that is not there: without the variable, the game's
                   # look for the accessibility bus would have D-Bus launch a daemon for
                   # the display, one per start, which outlives the session.
                   DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(home, "no-bus"))
        env.pop("XAUTHORITY", None)
        if self.qt_scale:
            env["QT_SCALE_FACTOR"] = str(self.qt_scale)
        os.chmod(home, 0o700)
        self.env = env
        if self.dpi:
            subprocess.run(["xrdb", "-merge"], input=b"Xft.dpi: %d\n" % self.dpi, env=env,
                           check=True, timeout=WAIT)
        self.input = Input(display)
        for i, (x, y, w, h) in enumerate(self.monitors or []):
            # Sizes in millimetres for 96 pixels per inch; the first takes the one output.
            self.x(["xrandr", "--setmonitor", "monitor%d" % i,
                    "%d/%dx%d/%d+%d+%d" % (w, round(w * 25.4 / 96), h, round(h * 25.4 / 96), x, y),
                    "screen" if i == 0 else "none"])
        argv, running = WINDOW_MANAGERS[self.wm_name]
        with open(os.path.join(self.tmp, self.wm_name + ".log"), "wb") as log:
            self.wm = self.procs.start(argv(home), env=env, stdout=log, stderr=log,
                                       stdin=subprocess.DEVNULL)
        wait_for(self.wm_name + " running", lambda: running(self))
        if self.wm_name == "xfwm4":
            # It names itself before it has its settings, and a window mapped meanwhile
            # is taken later as one that was there before it, without the focus: a probe
            # window shows when it frames new windows.
            probe = self.procs.start(["xmessage", "-name", "kvadrel-probe", "probe"], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     stdin=subprocess.DEVNULL)

            def framed():
                out = self.x(["xdotool", "search", "--classname", "^kvadrel-probe$"], check=False)
                return any(self.frame_of(int(w)) != int(w) for w in out.split())
            wait_for("window manager frames new windows", framed)
            self.procs.stop(probe)

    def close(self):
        if self.fb is not None:
            self.fb.close()
            self.fb = None
        if self.input is not None:
            self.input.close()
            self.input = None
        self.procs.stop_all()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def frames(self):
        """The server's screen as it is being drawn (Desktop(framebuffer=True))."""
        if self.fb is None:
            self.fb = FrameBuffer(os.path.join(self.tmp, "fb", "Xvfb_screen0"))
        return self.fb

    # -- X helpers

    def x(self, argv, check=True):
        r = subprocess.run(argv, env=self.env, capture_output=True, timeout=WAIT)
        if check and r.returncode != 0:
            raise subprocess.CalledProcessError(r.returncode, argv, r.stdout, r.stderr)
        return r.stdout.decode("utf-8", "replace")

    def xdotool(self, *args):
        """Runs xdotool; a run of pointer and key commands goes through the suite's own
        XTest input instead, each press and release waited for (see Input)."""
        args = [str(a) for a in args]
        script = input_script(args)
        if script is None:
            return self.x(["xdotool"] + args)
        for verb, words, delay in script:
            if verb == "sleep":
                time.sleep(float(words[0]))
            elif verb == "mousemove":
                self.input.move(*words)
            elif verb == "click":
                self.input.button(words[0], True)
                self.input.button(words[0], False)
            elif verb in ("mousedown", "mouseup"):
                self.input.button(words[0], verb == "mousedown")
            else:
                self.keys(verb, words, KEY_GAP if delay is None else delay)
        return ""

    def keys(self, verb, combos, gap):
        """xdotool's key, keydown or keyup for each of combos; a key the keyboard map lacks
        goes to xdotool, which maps one for it."""
        for k, combo in enumerate(combos):
            if k:
                time.sleep(gap)
            codes = self.input.chord(combo)
            if codes is None:
                self.x(["xdotool", verb, combo])
            elif verb == "key":
                self.input.stroke(codes)
            else:
                for c in codes if verb == "keydown" else reversed(codes):
                    self.input.key_event(c, verb == "keydown")

    def screenshot(self):
        r = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.env,
                           capture_output=True, timeout=WAIT, check=True)
        self.last_image = Image(r.stdout)
        return self.last_image

    def find_windows(self, name):
        """Visible top-level client windows whose title is exactly name."""
        out = self.x(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(name)],
                     check=False)
        return [int(w) for w in out.split()]

    def active_window(self):
        if self.wm_name != "twm":
            out = self.x(["xdotool", "getactivewindow"], check=False).strip()
            return int(out) if out else None
        # twm names no active window: the window with the focus is, and with the focus
        # left to the pointer, the game's window whose frame lies under it.
        out = self.x(["xdotool", "getwindowfocus"], check=False).strip()
        if out:
            return int(out)
        where = re.search(r"WINDOW=(\d+)", self.x(["xdotool", "getmouselocation", "--shell"]))
        if not where:
            return None
        under = int(where.group(1))
        return next((w for w in self.game_windows if self.frame_of(w) == under), under)

    def geometry(self, wid):
        """Absolute (x, y, w, h) of a window's own area."""
        out = self.x(["xwininfo", "-id", str(wid)])
        v = {k: int(re.search(k + r":\s+(-?\d+)", out).group(1))
             for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}
        return (v["Absolute upper-left X"], v["Absolute upper-left Y"], v["Width"], v["Height"])

    def frame_of(self, wid):
        """The window manager's frame around a client window (its top-level ancestor)."""
        root = None
        w = wid
        while True:
            out = self.x(["xwininfo", "-tree", "-id", str(w)])
            root = int(re.search(r"Root window id: (0x[0-9a-f]+)", out).group(1), 16)
            parent = int(re.search(r"Parent window id: (0x[0-9a-f]+)", out).group(1), 16)
            if parent == root:
                return w
            w = parent

    def report_failure(self, name, fresh=False):
        """After a failed check: keep the last screenshot (a new one if fresh) as the
        artifact name, and print where it went and the end of the game's output."""
        if fresh:
            try:
                self.screenshot()
            except Exception:   # the server may be what failed
                pass
        shot = self.save_artifact(name)
        if shot:
            print("  last screenshot: " + shot)
        log = os.path.join(self.tmp, "kvadrel.log")
        if os.path.exists(log):
            with open(log, "rb") as f:
                tail = f.read()[-2000:].decode("utf-8", "replace")
            if tail.strip():
                print("  program output:\n" + tail)

    def save_artifact(self, name):
        if self.artifacts and self.last_image is not None:
            os.makedirs(self.artifacts, exist_ok=True)
            path = os.path.join(self.artifacts, name + ".ppm")
            self.last_image.save(path)
            return path
        return None


# --------------------------------------------------------------------------- the game

class Board:
    """What one screenshot shows of the game: cells, palette, status line."""

    def __init__(self, game, img):
        self.game = game
        self.img = img
        ox, oy = game.origin
        self.ox, self.oy = ox, oy

    def cell_pixels(self, r, c, inset=3):
        x, y, w, h = cell_rect(r, c)
        return self.img.region(self.ox + x + inset, self.oy + y + inset, w - 2 * inset, h - 2 * inset)

    def bg(self, r, c):
        return mode_colour(self.cell_pixels(r, c))

    def glyph(self, r, c):
        px = self.cell_pixels(r, c)
        return Glyph(px, mode_colour(px))

    def cell(self, r, c):
        """(background name, caption digit or '' or '?', font colour name or None)."""
        g = self.glyph(r, c)
        if g.blank:
            return (colour_name(g.bg), "", None)
        return (colour_name(g.bg), self.game.read_digit(g), colour_name(self.game.font_colour(g)))

    def cells(self):
        return {(r, c): self.cell(r, c) for r in range(1, 10) for c in range(1, 10)}

    def palette_faces(self):
        """Mean brightness of each palette button's face, its caption left out."""
        faces = {}
        for d in range(10):
            x, y, w, h = palette_rect(d)
            px = self.img.region(self.ox + x + 4, self.oy + y + 4, w - 8, h - 8)
            light = [sum(p) / 3 for row in px for p in row if sum(p) > 3 * 170]
            faces[d] = sum(light) / len(light) if light else 0.0
        return faces

    def palette_down(self):
        """The buttons drawn sunken: faces clearly darker than those of most buttons."""
        faces = self.palette_faces()
        median = sorted(faces.values())[len(faces) // 2]
        return sorted(d for d, f in faces.items() if f < median - 10)

    def status_ink(self):
        """Ink columns of the status line (client 0, 386, 540 x 19): 0 means empty."""
        px = self.img.region(self.ox + 2, self.oy + 388, 536, 15)
        bg = mode_colour(px)
        cols = [any(dist2(row[i], bg) > 90 ** 2 for row in px) for i in range(len(px[0]))]
        return sum(cols)


class Game:
    """The running kvadrel program on a Desktop."""

    def __init__(self, desk, exe, cwd, wrapper=()):
        self.desk = desk
        self.exe = exe
        self.cwd = cwd
        self.wrapper = list(wrapper)   # a program that runs the game, such as a tracer
        self.proc = None
        self.pid = None                # the game's own process, under any wrapper
        self.wid = None
        self.origin = None
        self.templates = None
        self.last_click = (None, 0.0)
        self.pending = None
        self.frame_size = None
        self.exited = lambda what: None   # called after every exit the session waits for

    # -- life cycle

    def start(self, args=(), settled=None):
        """Start the program (with args after its name) and wait until it is ready for input;
        settled: a further state of the window to wait for before the board is read."""
        with open(os.path.join(self.desk.tmp, "kvadrel.log"), "ab") as log:
            self.proc = self.desk.procs.start(self.wrapper + [self.exe] + list(args),
                                              cwd=self.cwd,
                                              env=self.desk.env, stdout=log, stderr=log,
                                              stdin=subprocess.DEVNULL)

        def mapped():
            if self.proc.poll() is not None:
                raise CheckFailed("program starts", "exited with %s" % self.proc.returncode)
            ws = [w for w in self.desk.find_windows("Kvadrel") if w not in self.desk.game_windows]
            return ws[0] if len(ws) == 1 else None

        self.wid = wait_for("main window 'Kvadrel' mapped", mapped)
        self.desk.game_windows.add(self.wid)
        if self.wrapper:
            pid = re.search(r"= (\d+)", self.desk.x(["xprop", "-id", str(self.wid), "_NET_WM_PID"]))
            self.pid = int(pid.group(1)) if pid else None
        else:
            self.pid = self.proc.pid
        if self.desk.ewmh:
            wait_for("main window has the focus", lambda: self.desk.active_window() == self.wid)
        if settled:
            wait_for("main window settled", settled)
        self.origin = wait_for("board painted", self.locate_board)
        self.frame_size = self.desk.geometry(self.desk.frame_of(self.wid))[2:]
        # The digit glyphs are learnt from the palette, with no button under the pointer.
        self.desk.xdotool("mousemove", 2, SCREEN_H - 2)
        self.learn_digits_once_drawn()
        return self

    def learn_digits_once_drawn(self):
        """learn_digits, once the palette shows its captions: the board may be on the
        screen a paint before the palette (a compositor's frame, or a window manager that
        maximises it under load)."""
        failed = []

        def learnt():
            try:
                self.learn_digits(self._settled_palette())
            except CheckFailed as e:
                failed[:] = [e]
                return False
            return True
        try:
            wait_for("palette drawn with its captions", learnt)
        except CheckFailed:
            raise failed[0] if failed else CheckFailed("palette drawn with its captions",
                                                       "never settled")

    def _settled_palette(self):
        """A screenshot whose palette looks as in the one before (no hover fading out)."""
        x, y = self.origin[0] + 395, self.origin[1] + 14
        last = []

        def same():
            b = self.board()
            r = b.img.region(x, y, 120, 160)
            ok = bool(last) and last[0] == r
            last[:] = [r]
            return b if ok else None
        return wait_for("palette drawn without hover", same)

    def wait_exit(self, what):
        try:
            rc = self.proc.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            raise CheckFailed(what, "the program is still running")
        self.desk.procs.stop(self.proc)
        self.proc = None
        self.desk.game_windows.discard(self.wid)
        if rc != 0:
            raise CheckFailed(what, "exit status %d" % rc)
        self.exited(what)

    def client_geometry(self):
        return self.desk.geometry(self.wid)

    def frame_position(self):
        x, y, _, _ = self.desk.geometry(self.desk.frame_of(self.wid))
        return (x, y)

    def locate_board(self):
        """Client origin from the black backing panel (375 x 375 at client 6, 8)."""
        img = self.desk.screenshot()
        wx, wy, ww, wh = self.client_geometry()
        for y in range(max(wy, 0), min(wy + wh, img.h)):
            x = max(wx, 0)
            end = min(wx + ww, img.w)
            while x < end:
                if img.px(x, y) != BLACK:
                    x += 1
                    continue
                run = x
                while run < end and img.px(run, y) == BLACK:
                    run += 1
                if run - x == 375 and y + 375 <= img.h and \
                        all(img.px(x, y + k) == BLACK for k in range(0, 375, 7)):
                    return (x - 6, y - 8)
                x = run
        return None

    # -- reading

    def board(self):
        return Board(self, self.desk.screenshot())

    def learn_digits(self, board):
        """Glyph templates from the palette buttons "1".."9", which use the cells' font."""
        self.templates = {}
        for d in range(1, 10):
            x, y, w, h = palette_rect(d)
            px = board.img.region(board.ox + x + 5, board.oy + y + 5, w - 10, h - 10)
            # A button face may be shaded, so no one colour of it outnumbers the caption's:
            # take the face as the middle of its light pixels.
            light = sorted((p for line in px for p in line if sum(p) > 3 * 170), key=sum)
            g = Glyph(px, light[len(light) // 2] if light else mode_colour(px))
            if g.blank:
                raise CheckFailed("palette shows digit captions", "button %d shows no caption" % d)
            self.templates[str(d)] = g.mask

    def read_digit(self, glyph):
        if self.templates is None:
            raise RuntimeError("learn_digits first")
        scores = sorted((mask_distance(glyph.mask, m), d) for d, m in self.templates.items())
        best, digit = scores[0]
        return digit if best < 0.3 and scores[1][0] - best > 0.08 else "?"

    @staticmethod
    def font_colour(glyph):
        return min((BLACK, WHITE, SILVER), key=lambda c: dist2(c, glyph.colour))

    # -- input
    #
    # The server applies every press and release before the next input goes out (see
    # Input), but only the screen shows what the program made of it. So the input
    # methods note which device sent the last input that nothing has confirmed yet, and
    # before switching devices they wait, as a player would, until the program shows
    # that input handled (see barrier()).

    def screen_point(self, rect):
        x, y, w, h = rect
        return (self.origin[0] + x + w // 2, self.origin[1] + y + h // 2)

    @staticmethod
    def _click_args(x, y, button):
        return ["mousemove", x, y, "mousedown", button, "mouseup", button]

    def _send(self, device, args):
        if self.pending and self.pending != device:
            self.barrier()
        self.desk.xdotool(*args)
        self.pending = device

    def mouse(self, *args):
        self._send("mouse", args)

    def key(self, *keys):
        self._send("keys", ["key", "--delay", "15"] + list(keys))

    def _click_at(self, x, y, button):
        last, when = self.last_click
        if last == (x, y, button):
            # A second press on the same spot within the double-click interval would
            # arrive as a double click; a player clicks twice more slowly than that.
            time.sleep(max(0.0, 0.8 - (time.monotonic() - when)))
        self.mouse(*self._click_args(x, y, button))
        self.last_click = ((x, y, button), time.monotonic())

    def click_cell(self, r, c, button=1):
        self._click_at(*self.screen_point(cell_rect(r, c)), button)

    def click_palette(self, d):
        self._click_at(*self.screen_point(palette_rect(d)), 1)

    def hover_cell(self, r, c):
        self.mouse("mousemove", *self.screen_point(cell_rect(r, c)))

    def hover_client(self, x, y):
        self.mouse("mousemove", self.origin[0] + x, self.origin[1] + y)

    def park_pointer(self):
        """Out of the window, so no button shows a hover look. Leaving the window is no
        input the game handles, so it needs no confirming."""
        self.desk.xdotool("mousemove", 2, SCREEN_H - 2)

    def type_digit(self, d):
        self.key(str(d))

    def write(self, digit, cells):
        """Pick a digit on the palette and click each cell with it, as one run of mouse input."""
        cells = list(cells)
        if len(set(cells)) != len(cells):
            raise ValueError("one click per cell, or the second would be a double click")
        # A player's clicks are some milliseconds apart; with none at all between
        # them, pointer moves and clicks fuse in the toolkit's event handling.
        args = self._click_args(*self.screen_point(palette_rect(int(digit))), 1)
        for r, c in cells:
            args += ["sleep", "0.01"] + self._click_args(*self.screen_point(cell_rect(r, c)), 1)
        self.mouse(*args, "sleep", "0.02", "mousemove", 2, SCREEN_H - 2)
        self.last_click = (None, 0.0)

    def barrier(self):
        """Wait until the program has handled all input sent so far.

        Puts another palette button down and then the selected one again, through the
        device that sent the unconfirmed input, and waits for each to show. The board
        comes back as it was, since the refresh derives everything from the captions, so
        this serves wherever no white digit waits for a refresh outside trial mode.
        """
        device, self.pending = self.pending or "keys", None
        self.desk.xdotool("mousemove", 2, SCREEN_H - 2)
        down = self.board().palette_down()
        if len(down) != 1:
            raise CheckFailed("exactly one palette button down", "down: %s" % down)
        current = down[0]
        for d in (1 if current != 1 else 2, current):
            if device == "keys":
                self.desk.xdotool("key", str(d))
            else:
                self.desk.xdotool(*self._click_args(*self.screen_point(palette_rect(d)), 1),
                                  "sleep", "0.02", "mousemove", 2, SCREEN_H - 2)
            wait_for("palette button %d goes down" % d, lambda: self.board().palette_down() == [d])

    sync = barrier

    # -- menus and dialogs

    def menu_titles(self):
        """Screen centres of the menu bar's titles, found as clusters of ink left to right."""
        img = self.desk.screenshot()
        wx, wy, ww, _ = self.client_geometry()
        top, bottom = wy, self.origin[1]
        if bottom - top < 8:
            raise CheckFailed("menu bar", "no menu bar above the working area")
        px = img.region(wx, top, ww, bottom - top)
        bg = mode_colour(px)
        cols = [any(dist2(row[i], bg) > 100 ** 2 for row in px) for i in range(ww)]
        clusters = []
        start = end = None
        gap = 0
        for i, ink in enumerate(cols + [False] * 8):
            if ink:
                if start is None:
                    start = i
                gap = 0
                end = i
            elif start is not None:
                gap += 1
                if gap >= 7:
                    clusters.append((start, end))
                    start = None
        ys = [j for j in range(len(px)) if any(dist2(p, bg) > 100 ** 2 for p in px[j])]
        cy = top + (ys[0] + ys[-1]) // 2 if ys else (top + bottom) // 2
        return [(wx + (a + b) // 2, cy) for a, b in clusters]

    def popups(self):
        """The program's visible windows other than the main window (menus, boxes)."""
        out = self.desk.x(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid)],
                          check=False)
        return [int(w) for w in out.split() if int(w) != self.wid]

    def click_menu_title(self, index):
        if self.pending == "keys":
            self.barrier()
        titles = self.menu_titles()
        if len(titles) != 4:
            raise CheckFailed("menu bar has four titles", "found %d ink clusters" % len(titles))
        self.mouse(*self._click_args(*titles[index], 1))

    def menu_command(self, index, position):
        """Open menu title index (0 Игра, 1 Вариант, 2 Вид) and choose its position-th command."""
        self.click_menu_title(index)
        wait_for("menu %d opens" % index, self.popups)
        self.pending = None
        self.key(*(["Down"] * position), "Return")
        wait_for("menu closes", lambda: not self.popups())
        self.pending = None

    def menu_barrier(self):
        """Wait until all mouse input so far is handled, by opening a menu and closing it
        with Esc: neither moves over the working area, so the status line is left alone."""
        self.click_menu_title(2)
        wait_for("menu opens", self.popups)
        self.pending = None
        self.key("Escape")
        wait_for("menu closes", lambda: not self.popups())
        self.pending = None

    def hints_toggle(self):
        self.menu_command(2, 1)

    def trial_toggle(self):
        self.menu_command(1, 1)

    def trial_accept(self):
        self.menu_command(1, 2)

    def trial_cancel(self):
        self.menu_command(1, 3)

    def exit_command(self):
        self.click_menu_title(3)
        self.wait_exit("closed by Выход")

    def close_box(self):
        """Close as the title-bar close button does: the window manager asks the window to close."""
        if self.pending:
            self.barrier()
        if self.desk.ewmh:
            self.desk.x(["wmctrl", "-i", "-c", hex(self.wid)])
        else:
            # twm gives the focus to no window of its own accord: the key goes to this one.
            self.desk.x(["xdotool", "windowfocus", "--sync", str(self.wid)])
            self.key("alt+F4")
        self.wait_exit("closed with the close box")

    def drag_title(self, dx, dy):
        """Drag the window by its title bar, in a few steps as a hand does."""
        if self.pending == "keys":
            self.barrier()
        fx, fy = self.frame_position()
        _, wy, ww, _ = self.client_geometry()
        gx, gy = fx + ww // 3, (fy + wy) // 2
        steps = []
        for k in range(1, 6):
            steps += ["sleep", "0.05", "mousemove", gx + k * dx // 5, gy + k * dy // 5]
        self.mouse("mousemove", gx, gy, "mousedown", 1, *steps, "sleep", "0.1", "mouseup", 1)
        moved = wait_for("the window moves by its title bar",
                         lambda: (lambda p: p if p != (fx, fy) else None)(self.frame_position()))
        self.pending = None
        return (fx, fy), moved

    def wait_dialog(self, title):
        def up():
            ws = self.desk.find_windows(title)
            return ws[0] if ws and self.desk.active_window() == ws[0] else None
        w = wait_for("window '%s' appears with the focus" % title, up)
        self.pending = None
        return w

    def wait_dialog_gone(self, title):
        wait_for("window '%s' closes" % title,
                 lambda: not self.desk.find_windows(title) and self.desk.active_window() == self.wid)
        self.pending = None

    def question(self, shortcut, title, yes):
        """Ctrl+S / Ctrl+O, then Enter (Yes, the default) or Tab + Space (the No button)."""
        self.key(shortcut)
        self.wait_dialog(title)
        if yes:
            self.key("Return")
        else:
            self.key("Tab", "space")
        self.wait_dialog_gone(title)

    def new_game(self, level=None):
        """Ctrl+N; level None accepts what the dialog offers, else picks the radio item first."""
        self.key("ctrl+n")
        self.wait_dialog("Новая игра")
        if level is not None:
            # Focus to the first item and check it, then arrow down: each step checks the next.
            self.key("Up", "Up", "Up", "space", *(["Down"] * level))
        self.key("Return")
        self.wait_dialog_gone("Новая игра")
