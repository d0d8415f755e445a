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
Enter then change nothing on the screen. Then a whole game by ear: the arrows in both of
Orca's row modes, the menus by Alt, the arrows and Enter, Отмена in the new-game dialog,
a generated puzzle learnt from what Orca reads of each row, solved here and filled by
keys, with a repeated digit, trial mode and «Принять», «Подсказки» off and on, a save
after Да and none after Нет, a digit typed under an open menu, and the last digit, which
ends the board; then a second game finished by Решить. Rows and columns are 1..9, row
first.
"""

import fcntl
import os
import re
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

    def hear_last(self, step, want, prefix=False):
        """The last thing Orca speaks is this notification (or one that begins so)."""
        def last(ls):
            if not ls:
                return False
            ln = ls[-1].rstrip(".")
            return ln.startswith("notification " + want) if prefix else \
                ln == "notification " + want
        return self.hear(step, last, "last %r" % want)

    def keys(self, *keys):
        self.desk.xdotool("key", "--delay", "15", *keys)

    # -- the game, by keys alone

    def menus(self, step, moves, want):
        """Alt, then the arrows and Enter, each heard before the next: a player waits for
        what Orca says of the menu bar and the menu before going on."""
        self.keys("alt")
        self.hear(step + ": Alt highlights «Игра»", lambda ls: any("Игра" in ln for ln in ls),
                  "«Игра»")
        for key, heard in moves:
            self.keys(key)
            self.hear("%s: %s" % (step, key), lambda ls, h=heard: any(h in ln for ln in ls),
                      repr(heard))
        self.keys("Return")
        return self.hear_seq(step + ": Enter chooses, and the outcome is heard", want)

    def play(self):
        game = self.new_game()
        game.start()
        self.hear_last("a cell at the start, its words last", cell(1, 1) + ", " + PREFIX + ALL)
        before = self.board_pixels(game)

        # The arrows: the focus alone, which Orca reads with its row setting.
        self.keys("Right")
        self.hear_seq("Right: the next cell, then its candidates", [cell(1, 2), PREFIX + ALL])
        self.keys("Down")
        lines = self.hear("Down, full row: the row's names, then the cell's candidates",
                          lambda ls: bool(ls) and ls[-1].rstrip(".") == PREFIX + ALL and
                          any(ln.startswith(cell(2, 9)) for ln in ls), "row 2, candidates last")
        self.check("full row: the cell is said once, and no notification repeats it",
                   sum(ln.startswith(cell(2, 2)) for ln in lines) == 1 and
                   not any(ln.startswith("notification") for ln in lines), "spoken: %r" % lines)
        self.keys("Up", "Up")   # the second stops at the edge and says the cell again
        self.hear_last("Up at the edge: the cell again", cell(1, 2) + ", " + PREFIX + ALL)
        # With "speak full row" off (Orca+F11 switches it), Down reads the one cell once.
        self.keys("Insert+F11")
        self.hear_line("Orca+F11: the cell alone", "Speak cell")
        self.keys("Down")
        lines = self.hear_seq("Down, the cell alone: its name and candidates",
                              [cell(2, 2), PREFIX + ALL])
        self.check("the cell alone is said once, no other cell of the row",
                   sum(ln.startswith(cell(2, 2)) for ln in lines) == 1 and
                   not any(ln.startswith(cell(2, 3)) for ln in lines), "spoken: %r" % lines)
        self.keys("Insert+F11")
        self.hear_line("Orca+F11: the row again", "Speak row")
        self.check("the arrows leave every pixel as it was", self.board_pixels(game) == before,
                   "the board changed")

        # The menus by keys: Alt reaches the menu bar, not the board; Esc out says where.
        self.keys("alt")
        self.hear("Alt: «Игра»", lambda ls: any("Игра" in ln for ln in ls), "«Игра»")
        self.keys("Escape")
        self.hear_last("Esc: back on the board, and where",
                       "Игровое поле, " + cell(2, 2) + ", " + PREFIX + ALL)

        # Отмена in the new-game dialog over an empty board: no game began.
        self.keys("ctrl+n")
        game.wait_dialog("Новая игра")
        self.hear("the dialog is read", lambda ls: any("Новая игра" in ln for ln in ls),
                  "the dialog's title")
        # Tab past OK to «Отмена» (the level group is one stop), as Orca names it.
        game.key("Tab", "Tab")
        self.hear("Tab, Tab: «Отмена»", lambda ls: any("Отмена" in ln for ln in ls), "«Отмена»")
        game.key("Return")   # the focused button, as in any dialog
        game.wait_dialog_gone("Новая игра")
        self.hear_seq("Отмена: no new game", ["notification Новая игра не начата",
                                              "notification " + cell(2, 2) + ", " +
                                              PREFIX + ALL])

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
                          ls[-1].startswith("notification " + cell(2, 2, "")[:-len("пусто")]),
                          "«Новая игра, цифр на поле: N», then (2, 2)")
        givens_seen = {k: v[1] for k, v in game.board().cells().items()
                       if v[1] and v[2] != "silver"}
        self.check("the count is the board's", "notification Новая игра, цифр на поле: %d." %
                   len(givens_seen) in lines, "%d givens on the screen; spoken %r" %
                   (len(givens_seen), lines))
        # Whatever cell Orca reads before the news is the new board's, never the old one's.
        shown = game.board().cells()
        news = [i for i, ln in enumerate(lines) if "Новая игра, цифр" in ln][0]
        stale = [ln for ln in lines[:news] if CELL_RE.match(ln.rstrip(".")) and
                 (lambda m: (m.group(3) if m.group(3) != "пусто" else "") !=
                  shown[(int(m.group(1)), int(m.group(2)))][1])(CELL_RE.match(ln.rstrip(".")))]
        self.check("no stale cell before the news", not stale, "stale: %r" % stale)

        # The board learnt by ear, row by row, as Orca reads each new row.
        heard = {}
        self.keys("ctrl+End")
        self.read_row(9, heard)
        self.keys("ctrl+Home")
        self.read_row(1, heard)
        for r in range(2, 10):
            self.keys("Down")
            self.read_row(r, heard)
        givens = {k: d for k, (d, words) in heard.items() if d and "подсказка" not in words}
        self.check("the givens heard are those on the screen", givens == givens_seen,
                   "heard %r, seen %r" % (givens, givens_seen))
        shown = game.board().cells()
        self.check("a hint mark is heard as one",
                   all(("подсказка" in words) == (shown[k][2] == "silver")
                       for k, (d, words) in heard.items() if d), "heard %r" % heard)
        solution = solve(givens)
        self.check("the givens heard make a puzzle", solution is not None, "no solution")

        # Filled row by row, serpentine, with the cell alone read on each move.
        self.keys("Insert+F11")
        self.hear_line("Orca+F11: the cell alone", "Speak cell")
        self.pos = (9, 1)
        todo = []
        for r in range(1, 10):
            cols = range(1, 10) if r % 2 else range(9, 0, -1)
            todo += [(r, c) for c in cols if (r, c) not in givens]
        self.keys("ctrl+Home")
        self.hear("to (1, 1)", lambda ls: any(ln.startswith(cell(1, 1, "")[:-len("пусто")])
                                              for ln in ls), "(1, 1)")
        self.pos = (1, 1)
        keys_per_digit = []
        # The first cell whose row holds a given gets a repeated digit first.
        repeat = next(k for k in todo if any(g[0] == k[0] for g in givens))
        for i, (r, c) in enumerate(todo):
            d = solution[(r, c)]
            if (r, c) == repeat:
                self.repeat_and_erase(r, c, givens, d)
            if i == len(todo) - 3:
                self.trial_digit(r, c, d)
                keys_per_digit.append(None)
                continue
            if i == len(todo) - 2:
                self.toggles(game)
            if i == len(todo) - 1:
                self.last_digit(game, r, c, d)
                continue
            n = self.go(r, c) + 2
            self.keys(d, "space")
            self.hear_line("(%d, %d) holds %s" % (r, c, d), cell(r, c, d))
            keys_per_digit.append(n)
        counted = [n for n in keys_per_digit if n]
        print("keys per digit: %.1f over %d digits" % (sum(counted) / len(counted), len(counted)))
        b = game.board()
        self.check("the whole board is on the screen, none red",
                   all(v[1] and v[0] != "red" for v in b.cells().values()), "%r" % b.cells())

        # Another game, finished by Решить: its count, then the board's end.
        game.new_game(level=1)
        lines = self.hear("a second game", lambda ls: any(
            NEWS_RE.match(ln.rstrip(".")) for ln in ls), "«Новая игра, цифр на поле: N»")
        given = int(next(NEWS_RE.match(ln.rstrip(".")) for ln in lines
                         if NEWS_RE.match(ln.rstrip("."))).group(1))
        self.keys("ctrl+l")
        self.hear_seq("Решить fills the board", ["notification Заполнено клеток: %d, осталось "
                                                 "пустых: 0" % (81 - given),
                                                 "Поле заполнено, ошибок нет"])
        game.close_box()

    def read_row(self, r, heard):
        """Orca reads the row that the focus enters: every cell's name with its state."""
        def whole(ls):
            got = {}
            for ln in ls:
                m = CELL_RE.match(ln.rstrip("."))
                if m and int(m.group(1)) == r:
                    got[int(m.group(2))] = (m.group(3) if m.group(3) != "пусто" else "",
                                            m.group(4) or "")
            return got if len(got) == 9 else None
        lines = self.hear("row %d read" % r, lambda ls: whole(ls) is not None, "row %d" % r)
        for c, v in whole(lines).items():
            heard[(r, c)] = v

    def go(self, r, c):
        """The arrows from the current cell to (r, c); how many keys."""
        pr, pc = self.pos
        keys = ["Down"] * (r - pr) + ["Up"] * (pr - r) + ["Right"] * (c - pc) + \
            ["Left"] * (pc - c)
        if keys:
            self.keys(*keys)
        self.pos = (r, c)
        return len(keys)

    def repeat_and_erase(self, r, c, givens, d):
        """A digit the row holds already: its words say where the other stands."""
        other = min(k for k in givens if k[0] == r)
        wrong = givens[other]
        self.go(r, c)
        self.keys(wrong, "space")
        self.hear_line("a repeated digit names the other cell",
                       cell(r, c, wrong) + ", ошибка, повтор: строка %d, столбец %d" % other)
        self.keys("0")
        self.hear_line("the eraser by its key", "Выбран ластик")
        self.keys("space")
        # Empty again, or the hint mark of its one candidate, which the board writes there.
        head = "notification " + cell(r, c, "")[:-len("пусто")]
        self.hear("erased", lambda ls: any(
            ln.startswith(head) and (ln.startswith(head + "пусто") or
                                     ln.rstrip(".").endswith(", подсказка")) for ln in ls),
            "%s (пусто or a hint mark)" % cell(r, c))

    def trial_digit(self, r, c, d):
        """Trial mode through the menus, a trial digit, accepted, trial mode off."""
        self.menus("«Вариант» on", [("Right", "Вариант"), ("Down", "Вариант")],
                   ["notification Вариант включён"])
        self.go(r, c)
        self.keys(d, "space")
        self.hear_line("a trial digit", cell(r, c, d) + ", вариант")
        self.menus("«Принять»", [("Right", "Вариант"), ("Down", "Вариант"), ("Down", "Принять")],
                   ["notification Принято вариантов: 1, выбран ластик"])
        self.menus("«Вариант» off", [("Right", "Вариант"), ("Down", "Вариант")],
                   ["notification Вариант выключен"])

    def toggles(self, game):
        """«Подсказки» through the menus, off and on; a save after Да and none after Нет."""
        self.menus("«Подсказки» off", [("Right", "Вариант"), ("Right", "Вид"),
                                       ("Down", "Подсказки")],
                   ["notification Подсказки выключены"])
        self.menus("«Подсказки» on", [("Right", "Вариант"), ("Right", "Вид"),
                                      ("Down", "Подсказки")],
                   ["notification Подсказки включены"])
        game.question("ctrl+s", "Сохранение игры", True)
        self.hear_line("Да: the game saved", "notification Игра сохранена")
        game.question("ctrl+s", "Сохранение игры", False)
        lines = self.hear_last("Нет: back on the cell", "%s" % self.cell_words_prefix(), prefix=True)
        self.check("nothing saved is said after Нет",
                   not any("Игра сохранена" in ln for ln in lines), "spoken %r" % lines)

    def cell_words_prefix(self):
        return cell(*self.pos, "")[:-len("пусто")]

    def last_digit(self, game, r, c, d):
        """The last digit chosen, a digit typed under the open «Игра» menu, which does
        nothing, and the last cell filled: the board's end."""
        self.go(r, c)
        self.keys(d)
        self.hear_line("the last digit chosen", "Выбрана цифра %s" % d)
        other = str(int(d) % 9 + 1)
        self.keys("alt")
        self.hear("Alt: «Игра»", lambda ls: any("Игра" in ln for ln in ls), "«Игра»")
        self.keys("Down")
        self.hear("Down opens «Игра»", lambda ls: any("Новая" in ln for ln in ls), "«Новая»")
        self.keys(other)
        self.keys("Escape")
        wait_for("Esc closes the menu", lambda: not game.popups())
        self.keys("Escape")
        where = "notification Игровое поле, " + cell(r, c, "")[:-len("пусто")]
        self.hear("Esc: back on the board, and where",
                  lambda ls: any(ln.startswith(where) for ln in ls), repr(where))
        down = game.board().palette_down()
        self.check("the digit typed under the menu left the palette alone", down == [int(d)],
                   "down: %r" % down)
        self.keys("space")
        # Orca says the notification's two sentences one after the other.
        self.hear_seq("the last cell: the board is finished",
                      ["notification " + cell(r, c, d), "Поле заполнено, ошибок нет"])


NEWS_RE = re.compile(r"^notification Новая игра, цифр на поле: (\d+)")
CELL_RE = re.compile(r"^(?:notification )?Строка (\d), столбец (\d): (пусто|\d)"
                     r"((?:, (?:подсказка|вариант|ошибка))*)")


def solve(givens):
    """The one solution of the puzzle given by {(r, c): digit}, by backtracking."""
    grid = {(r, c): givens.get((r, c), "") for r in range(1, 10) for c in range(1, 10)}

    def allowed(r, c):
        seen = {grid[(r, k)] for k in range(1, 10)} | {grid[(k, c)] for k in range(1, 10)}
        r0, c0 = 3 * ((r - 1) // 3), 3 * ((c - 1) // 3)
        seen |= {grid[(r0 + i, c0 + j)] for i in range(1, 4) for j in range(1, 4)}
        return [d for d in "123456789" if d not in seen]

    def fill():
        empty = [k for k, v in grid.items() if not v]
        if not empty:
            return True
        k = min(empty, key=lambda k: len(allowed(*k)))
        for d in allowed(*k):
            grid[k] = d
            if fill():
                return True
        grid[k] = ""
        return False
    return dict(grid) if fill() else None


def main():
    return main_on_private_bus(__file__, PRIVATE_BUS, Session, 'Orca session')


if __name__ == "__main__":
    sys.exit(main())
