#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A blind player's game: the real kvadrel binary played by keys alone under the real Orca.

    kvadrel_orca.py BINARY [--artifacts DIR]

What Orca speaks is what is judged. The session runs on a desktop of its own: a private
session bus (the script runs itself again under dbus-run-session), Xvfb with openbox
(xsession.py), a private HOME with its own XDG folders, the accessibility bus of
at-spi-bus-launcher, Orca, and the speech-dispatcher Orca starts, configured from that
HOME: its one output module is the generic one, whose "synthesiser" appends each
utterance to a file, and its audio goes to libao's null driver. Orca's own debug file is
of no use here, since Orca writes it in blocks.

Orca refuses to start while another Orca of the same user runs, so the session first
takes a lock against its twins (other runs of this script) and waits, bounded, until no
other Orca of this user is left.

Before Orca, the same binary runs with no assistive tool at all: the arrows, Space and
Enter then change nothing on the screen. Rows and columns are 1..9, row first.
"""

import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import (CheckFailed, Desktop, Game, POLL, WAIT,  # noqa: E402
                      main_on_private_bus, wait_for)

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
PRIVATE_BUS = "KVADREL_ORCA_PRIVATE_BUS"
LOCK_WAIT = 90.0     # a twin's whole session, at most
HEAR_WAIT = 15.0     # for Orca to say one thing
PREFIX = "Доступные варианты: "
ALL = "1 2 3 4 5 6 7 8 9"


def cell(r, c, shown=None):
    return "Строка %d, столбец %d: %s" % (r, c, shown or "пусто")


def twin_lock():
    """Holds an exclusive lock shared by every run of this session on the machine."""
    path = os.path.join(tempfile.gettempdir(), "kvadrel-orca-%d.lock" % os.getuid())
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o600)
    deadline = time.monotonic() + LOCK_WAIT
    while True:
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return fd
        except BlockingIOError:
            if time.monotonic() > deadline:
                raise CheckFailed("the Orca lock", "a twin held it for %.0f s" % LOCK_WAIT)
            time.sleep(POLL * 4)


def other_orcas():
    r = subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"], capture_output=True)
    return r.stdout.split()


class Speech:
    """What Orca has spoken, one utterance a line, read from the capturing module's file."""

    def __init__(self, path):
        self.path = path
        self.mark = 0

    def text(self):
        try:
            with open(self.path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

    def since_mark(self):
        return self.text()[self.mark:]

    def lines(self):
        return [ln.strip() for ln in self.since_mark().splitlines() if ln.strip()]

    def next(self):
        """Forget what was spoken so far: the next check hears only what follows."""
        self.mark = len(self.text())


class Session:
    def __init__(self, exe, artifacts):
        self.exe = exe
        self.artifacts = artifacts
        self.passed = []
        self.heard = []     # (step, what Orca spoke for it)

    def check(self, what, cond, detail="not so"):
        if not cond:
            raise CheckFailed(what, detail)
        self.passed.append(what)

    # -- the desktop

    def run(self):
        with Desktop(self.artifacts) as desk:
            self.desk = desk
            try:
                self.without_tool()
                self.start_orca()
                self.play()
            except CheckFailed as e:
                print("FAILED check '%s': %s" % (e.name, e.detail))
                self.report_failure()
                raise
            finally:
                self.stop_speech()
                for step, words in self.heard:
                    print("%s:\n    %s" % (step, "\n    ".join(words) or "(nothing)"))

    def report_failure(self):
        desk = self.desk
        try:
            desk.screenshot()
            shot = desk.save_artifact("orca")
            if shot:
                print("  last screenshot: " + shot)
        except Exception:
            pass
        for name in ("kvadrel.log", "orca.log", "speech-dispatcher.log"):
            path = os.path.join(desk.tmp, name)
            if os.path.exists(path):
                tail = open(path, "rb").read()[-1500:].decode("utf-8", "replace")
                if tail.strip():
                    print("  %s:\n%s" % (name, tail))
        if hasattr(self, "speech"):
            print("  spoken since the last step:\n    " + "\n    ".join(self.speech.lines()))

    def new_game(self, env_extra=None):
        appdir = os.path.join(self.desk.tmp, "app")
        os.makedirs(appdir, exist_ok=True)
        copy = os.path.join(appdir, "kvadrel")
        if not os.path.exists(copy):
            shutil.copy2(self.exe, copy)
        elsewhere = os.path.join(self.desk.tmp, "elsewhere")
        os.makedirs(elsewhere, exist_ok=True)
        return Game(self.desk, copy, elsewhere)

    def board_pixels(self, game):
        """The window's working area as the screen shows it: board, palette, status line."""
        img = self.desk.screenshot()
        ox, oy = game.origin
        return img.region(ox, oy, 540, 405)

    # -- no assistive tool

    def without_tool(self):
        """The game as it always was: the keys of the current cell do nothing at all."""
        game = self.new_game()
        game.start()                  # on the desktop's own bus, where no tool listens
        game.type_digit(5)
        game.barrier()
        before = self.board_pixels(game)
        game.key("Right", "Down", "space", "Return", "shift+space", "shift+Return", "End",
                 "ctrl+End", "Home")
        game.barrier()                # every key above is handled
        self.check("with no assistive tool, the arrows, Space and Enter change nothing",
                   self.board_pixels(game) == before, "the board changed")
        b = game.board()
        self.check("and write nothing", all(v[1] == "" for v in b.cells().values()),
                   "written: %s" % {k: v for k, v in b.cells().items() if v[1]})
        game.close_box()

    # -- Orca

    def start_orca(self):
        desk = self.desk
        env = desk.env
        home = env["HOME"]
        env["DBUS_SESSION_BUS_ADDRESS"] = os.environ["DBUS_SESSION_BUS_ADDRESS"]
        env.pop("AT_SPI_BUS_ADDRESS", None)
        env["XDG_DATA_HOME"] = os.path.join(home, ".local", "share")
        env["XDG_STATE_HOME"] = os.path.join(home, ".local", "state")
        spoken = os.path.join(desk.tmp, "spoken.txt")
        conf = os.path.join(env["XDG_CONFIG_HOME"], "speech-dispatcher")
        os.makedirs(os.path.join(conf, "modules"))
        with open(os.path.join(conf, "speechd.conf"), "w") as f:
            f.write('AddModule "capture" "sd_generic" "capture.conf"\n'
                    'DefaultModule capture\n'
                    'DefaultLanguage "ru"\n'
                    'AudioOutputMethod "libao"\n'
                    'LogLevel 3\n'
                    'LogDir "%s"\n' % desk.tmp)
        with open(os.path.join(conf, "modules", "capture.conf"), "w") as f:
            # The module puts the text in place of $DATA, quotes made safe.
            f.write('GenericExecuteSynth "printf \'%%s\\\\n\' \'$DATA\' >> %s"\n'
                    'GenericLanguage "ru" "ru" "utf-8"\n'
                    'GenericLanguage "en" "en" "utf-8"\n'
                    'AddVoice "ru" "MALE1" "ru"\n'
                    'AddVoice "en" "MALE1" "en"\n' % spoken)
        with open(os.path.join(home, ".libao"), "w") as f:
            f.write("default_driver=null\n")
        with open(os.path.join(desk.tmp, "at-spi.log"), "wb") as log:
            desk.procs.start([LAUNCHER, "--launch-immediately"], env=env, stdout=log,
                             stderr=log, stdin=subprocess.DEVNULL)
        self.lock = twin_lock()
        wait_for("no other Orca of this user runs", lambda: not other_orcas(), LOCK_WAIT)
        self.speech = Speech(spoken)
        with open(os.path.join(desk.tmp, "orca.log"), "wb") as log:
            self.orca = desk.procs.start(["orca"], env=env, stdout=log, stderr=log,
                                         stdin=subprocess.DEVNULL)

        def on():
            if self.orca.poll() is not None:
                raise CheckFailed("Orca starts", "exited with %s" % self.orca.returncode)
            return "Screen reader on" in self.speech.text()
        wait_for("Orca speaks", on, 30)
        self.speech.next()

    def stop_speech(self):
        """Orca, then the speech-dispatcher it spawned, which leaves Orca's process group
        and would otherwise linger for its idle timeout. Known by its socket in our HOME."""
        if getattr(self, "orca", None) is None:
            return
        self.desk.procs.stop(self.orca)
        sock = os.path.join(self.desk.env["HOME"], "speech-dispatcher", "speechd.sock")
        r = subprocess.run(["pgrep", "-u", str(os.getuid()), "-f", "--", "--socket-path " + sock],
                           capture_output=True)
        pids = [int(p) for p in r.stdout.split()]
        for pid in pids:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass

        def gone():
            for pid in pids:
                try:
                    with open("/proc/%d/stat" % pid) as f:
                        if f.read().rsplit(")", 1)[1].split()[0] != "Z":
                            return False
                except FileNotFoundError:
                    pass
            return True
        wait_for("speech-dispatcher ends", gone)

    def hear(self, step, fn, what):
        """Wait, bounded, until what Orca spoke since the last step satisfies fn."""
        deadline = time.monotonic() + HEAR_WAIT
        while True:
            lines = self.speech.lines()
            if fn(lines):
                break
            if self.orca.poll() is not None:
                raise CheckFailed(step, "Orca ended")
            if time.monotonic() > deadline:
                self.heard.append((step, lines))
                raise CheckFailed(step, "want %s; Orca spoke %r" % (what, lines))
            time.sleep(POLL)
        self.heard.append((step, lines))
        self.passed.append(step)
        self.speech.next()
        return lines

    def hear_line(self, step, want):
        """Orca speaks this utterance (less Orca's closing full stop)."""
        return self.hear(step, lambda ls: any(ln.rstrip(".") == want or
                                              ln.rstrip(".") == "notification " + want
                                              for ln in ls), repr(want))

    def hear_seq(self, step, want):
        """Orca speaks these utterances one after the other (its full stops left out)."""
        n = len(want)
        return self.hear(step, lambda ls: any([ln.rstrip(".") for ln in ls[i:i + n]] == want
                                              for i in range(len(ls))), repr(want))

    def hear_last(self, step, want):
        """The last thing Orca speaks is this notification."""
        return self.hear(step, lambda ls: bool(ls) and ls[-1].rstrip(".") ==
                         "notification " + want, "last %r" % want)

    def keys(self, *keys):
        self.desk.xdotool("key", "--delay", "15", *keys)

    # -- the game, by keys alone

    def play(self):
        game = self.new_game()
        game.start()
        self.hear_last("a cell at the start, its words last", cell(1, 1) + ", " + PREFIX + ALL)
        before = self.board_pixels(game)

        self.keys("Right")
        self.hear_line("Right: the next cell", cell(1, 2))
        self.keys("Down")
        lines = self.hear_last("Down: the row, then the cell's own words last",
                               cell(2, 2) + ", " + PREFIX + ALL)
        self.check("Down read the new row", any(ln.startswith(cell(2, 9)) for ln in lines),
                   "spoken: %r" % lines)
        self.keys("Left")
        self.hear_line("Left: an empty cell and its candidates", PREFIX + ALL)
        self.keys("Up", "Up")   # the second stops at the edge and says the cell again
        self.hear_last("Up at the edge: the cell again", cell(1, 1) + ", " + PREFIX + ALL)
        self.keys("ctrl+End")
        self.hear_last("Ctrl+End: the last corner", cell(9, 9) + ", " + PREFIX + ALL)
        self.keys("Home")
        self.hear_line("Home: the row's start", cell(9, 1))
        self.keys("ctrl+Home")
        self.hear_last("Ctrl+Home: the first corner", cell(1, 1) + ", " + PREFIX + ALL)
        # With "speak full row" off (Orca+F11 switches it), Down reads the one cell, and
        # its words again last.
        self.keys("Insert+F11")
        self.hear_line("Orca+F11: the cell alone", "Speak cell")
        self.keys("Down")
        lines = self.hear_last("Down, the cell alone: its words last",
                               cell(2, 1) + ", " + PREFIX + ALL)
        self.check("no other cell of the row is read",
                   not any(ln.startswith(cell(2, 2)) for ln in lines), "spoken: %r" % lines)
        self.keys("Insert+F11")
        self.hear_line("Orca+F11: the row again", "Speak row")
        self.keys("Up")
        self.hear_last("Up: the row, the cell last", cell(1, 1) + ", " + PREFIX + ALL)
        self.check("the arrows leave every pixel as it was", self.board_pixels(game) == before,
                   "the board changed")

        # A digit written: (2, 2) holds a 5.
        self.keys("Down")
        self.hear_last("to (2, 1)", cell(2, 1) + ", " + PREFIX + ALL)
        self.keys("Right")
        self.hear_seq("to (2, 2)", [cell(2, 2), PREFIX + ALL])
        self.keys("5")
        self.hear_line("the palette by its key", "Выбрана цифра 5")
        self.keys("space")
        self.hear_line("Space writes the digit", cell(2, 2, "5"))
        self.check("the 5 is on the screen", game.board().cell(2, 2)[1] == "5",
                   "(2, 2) shows %r" % (game.board().cell(2, 2),))

        # A second 5 in row 2: a conflict.
        self.keys("Right", "Return")
        self.hear_line("Enter writes a repeated digit: an error", cell(2, 3, "5") + ", ошибка")

        # Row 1 holding 1 to 8 leaves (1, 9) the hint mark 9.
        self.keys("ctrl+Home")
        self.hear_last("back to (1, 1)", cell(1, 1) + ", " + PREFIX + "1 2 3 4 6 7 8 9")
        for d in range(1, 9):
            if d > 1:
                self.keys("Right")
                self.hear_line("to (1, %d)" % d, cell(1, d))
            self.keys(str(d), "space")
            self.hear_line("(1, %d) holds %d" % (d, d), cell(1, d, str(d)))
        self.keys("Right")
        self.hear_seq("onto the hint mark: its digit, then «подсказка»", [cell(1, 9, "9"),
                                                                         "подсказка"])
        # Said as a notification, the cell's words are whole: no «подсказка» any more.
        self.keys("shift+space")
        self.hear_line("Shift+Space makes the mark an ordinary digit", cell(1, 9, "9"))

        # A new game through the dialog: the empty field, then a cell again.
        self.keys("ctrl+n")
        game.wait_dialog("Новая игра")
        self.hear("the dialog is read", lambda ls: any("Новая игра" in ln for ln in ls),
                  "the dialog's title")
        game.key("Up", "Up", "Up", "space")
        game.key("Return")
        game.wait_dialog_gone("Новая игра")
        self.hear("a new game: its outcome, then a cell again",
                  lambda ls: "notification Новая игра: пустое поле." in ls and
                  ls[-1] == "notification %s, %s%s." % (cell(1, 9), PREFIX, ALL) and
                  ls.index("notification Новая игра: пустое поле.") < len(ls) - 1,
                  "«Новая игра: пустое поле», then %r" % cell(1, 9))
        self.check("the board is empty",
                   all(v[1] == "" for v in game.board().cells().values()), "not empty")

        # A generated puzzle: its givens counted (hint marks are not), then the current cell.
        # Orca is held still meanwhile, as a busy one falls behind: it meets the dialog's,
        # the generator's and the board's events all at once, and the news must survive.
        self.orca.send_signal(signal.SIGSTOP)
        try:
            game.new_game(level=1)
            wait_for("the puzzle on the screen and the window active while Orca is held",
                     lambda: self.desk.active_window() == game.wid and
                     any(v[1] and v[2] != "silver" for v in game.board().cells().values()),
                     WAIT)
        finally:
            self.orca.send_signal(signal.SIGCONT)
        lines = self.hear("a generated game: its givens, then a cell",
                          lambda ls: any(ln.startswith("notification Новая игра, цифр на поле: ")
                                         for ln in ls) and
                          ls[-1].startswith("notification " + cell(1, 9, "")[:-len("пусто")]),
                          "«Новая игра, цифр на поле: N», then (1, 9)")
        givens = sum(1 for v in game.board().cells().values() if v[1] and v[2] != "silver")
        self.check("the count is the board's", "notification Новая игра, цифр на поле: %d." %
                   givens in lines, "%d givens on the screen; spoken %r" % (givens, lines))

        # Решить changes every empty cell at once: the news of it still comes through.
        self.keys("ctrl+l")
        self.hear("Решить: the filled cells counted, then a cell",
                  lambda ls: any(ln.startswith("notification Заполнено клеток: ") for ln in ls)
                  and ls[-1].startswith("notification " + cell(1, 9, "")[:-len("пусто")]),
                  "«Заполнено клеток: N, осталось пустых: M», then (1, 9)")

        game.close_box()


def main():
    return main_on_private_bus(__file__, PRIVATE_BUS, Session, 'Orca session')


if __name__ == "__main__":
    sys.exit(main())
