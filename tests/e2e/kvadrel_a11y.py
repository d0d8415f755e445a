#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A screen reader's game: the real kvadrel binary played through the accessibility bus.

    kvadrel_a11y.py BINARY [--artifacts DIR]

The session runs on a desktop of its own: a private session bus (the script runs itself
again under dbus-run-session), Xvfb with openbox (xsession.py), and the accessibility
bus of at-spi-bus-launcher, which the program joins with QT_LINUX_ACCESSIBILITY_ALWAYS_ON.
Everything it does goes through pyatspi, as an assistive tool's would: the actions of
the palette buttons, the cells and the menu, and a pointer move asked of the registry;
everything it checks is read there: names, descriptions, states, the table, and the
events that announce each change. The program runs from a copy in a temporary folder.

Rows and columns are 1..9, row first; Qt's table interface counts them from 0.
"""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import (CheckFailed, Desktop, POLL, WAIT,  # noqa: E402
                      main_on_private_bus)

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
PRIVATE_BUS = "KVADREL_A11Y_PRIVATE_BUS"
EVENTS = ("object:property-change:accessible-name",
          "object:property-change:accessible-description",
          "object:state-changed:checked",
          "object:state-changed:focused",
          "object:state-changed:showing")
PALETTE = {d: str(d) for d in range(1, 10)}
PALETTE[0] = "Ластик"
PREFIX = "Доступные варианты: "


def cell_name(r, c, shown):
    return "Строка %d, столбец %d: %s" % (r, c, shown or "пусто")


def peers(r, c):
    r0, c0 = 3 * ((r - 1) // 3), 3 * ((c - 1) // 3)
    cells = {(r, k) for k in range(1, 10)} | {(k, c) for k in range(1, 10)} | \
            {(r0 + i, c0 + j) for i in range(1, 4) for j in range(1, 4)}
    return cells - {(r, c)}


class Session:
    def __init__(self, exe, artifacts):
        self.exe = exe
        self.artifacts = artifacts
        self.passed = []
        self.events = []

    # -- the desktop and the buses

    def run(self):
        with Desktop(self.artifacts) as desk:
            self.desk = desk
            try:
                self.start_buses()
                self.play()
            except CheckFailed as e:
                print("FAILED check '%s': %s" % (e.name, e.detail))
                desk.report_failure("a11y", fresh=True)
                raise

    def start_buses(self):
        env = self.desk.env
        env["DBUS_SESSION_BUS_ADDRESS"] = os.environ["DBUS_SESSION_BUS_ADDRESS"]
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env.pop("AT_SPI_BUS_ADDRESS", None)
        # The launcher and the registry it starts need the X display (the registry moves
        # the pointer), so they are started here, not by the session bus on demand.
        with open(os.path.join(self.desk.tmp, "at-spi.log"), "wb") as log:
            self.desk.procs.start([LAUNCHER, "--launch-immediately"], env=env, stdout=log,
                                  stderr=log, stdin=subprocess.DEVNULL)
        os.environ["DISPLAY"] = env["DISPLAY"]
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)

        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, Gio, GLib
        self.Atspi, self.GLib = Atspi, GLib
        self.context = GLib.MainContext.default()
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)

        def call(dest, path, iface, method, reply):
            try:
                return session.call_sync(dest, path, iface, method, None, GLib.VariantType(reply),
                                         Gio.DBusCallFlags.NO_AUTO_START, 2000, None).unpack()
            except GLib.Error:
                return None
        self.wait("the accessibility bus is up",
                  lambda: call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                               "(s)"))

        import pyatspi
        self.pyatspi = pyatspi
        pyatspi.Registry.registerEventListener(self.on_event, *EVENTS)
        # The program asks the registry at its start which events anyone listens to.
        a11y = Gio.DBusConnection.new_for_address_sync(
            call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", "(s)")[0],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

        def registered():
            try:
                events = a11y.call_sync("org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                                        "org.a11y.atspi.Registry", "GetRegisteredEvents", None,
                                        GLib.VariantType("(a(ss))"), Gio.DBusCallFlags.NONE,
                                        2000, None).unpack()[0]
            except GLib.Error:
                return False
            # The registry spells "object:state-changed:checked" "Object:StateChanged:Checked".
            names = {name for _, name in events}
            return all(":".join("".join(w.capitalize() for w in part.split("-"))
                                for part in e.split(":")) in names for e in EVENTS)
        self.wait("the registry knows the listeners", registered)

    def on_event(self, event):
        self.events.append((event.type, event.source, event.detail1, event.any_data))

    # -- waiting and checking

    def pump(self):
        while self.context.iteration(False):
            pass

    def wait(self, what, fn, timeout=WAIT):
        """Poll fn, with the events let in, until it returns something true."""
        deadline = time.monotonic() + timeout
        last = None
        while True:
            self.pump()
            try:
                last = fn()
            except self.GLib.Error:  # the object or the bus did not answer (yet)
                last = None
            if last:
                self.passed.append(what)
                return last
            if time.monotonic() > deadline:
                raise CheckFailed(what, "did not happen within %.0f s" % timeout)
            time.sleep(POLL)

    def check(self, what, cond, detail="not so"):
        if not cond:
            raise CheckFailed(what, detail)
        self.passed.append(what)

    def expect(self, what, fn, want):
        """Wait until fn() reads want; fail with what it read last."""
        seen = []

        def ok():
            seen[:] = [fn()]
            return seen[0] == want
        try:
            self.wait(what, ok)
        except CheckFailed:
            raise CheckFailed(what, "want %r, read %r" % (want, seen[0] if seen else None))

    def announced(self, what, kind, source, detail=None, match=None):
        """An event of this kind from this object (or one that match() takes) has arrived
        (and is used up). Its data are checked where a screen reader reads them: a name or
        description change's text (Qt 6.4 sends the object there, never another text)."""
        def found():
            for i, (t, s, d, data) in enumerate(self.events):
                if t == kind and (s == source if match is None else match(s)) and \
                        (detail is None or d == detail):
                    del self.events[i]
                    return (s, data)
            return None
        try:
            s, data = self.wait(what, found, timeout=WAIT / 2)
        except CheckFailed:
            seen = ["%s from %r" % (t, s.name if s else None) for t, s, _, _ in self.events[-8:]]
            raise CheckFailed(what, "no %s event; last seen: %s" % (kind, "; ".join(seen)))
        field = {EVENTS[0]: "name", EVENTS[1]: "description"}.get(kind)
        if field:
            self.check(what + ": the event's data", data == getattr(s, field) if
                       isinstance(data, str) else data == s, "data %r" % (data,))
        return s

    # -- the program's objects

    def find(self, root, pred, depth=0):
        if pred(root):
            return root
        if depth >= 6:
            return None
        for i in range(root.childCount):
            child = root.getChildAtIndex(i)
            if child is not None:
                hit = self.find(child, pred, depth + 1)
                if hit is not None:
                    return hit
        return None

    def start_game(self):
        appdir = os.path.join(self.desk.tmp, "app")
        elsewhere = os.path.join(self.desk.tmp, "elsewhere")
        os.makedirs(appdir)
        os.makedirs(elsewhere)
        copy = os.path.join(appdir, "kvadrel")
        shutil.copy2(self.exe, copy)
        with open(os.path.join(self.desk.tmp, "kvadrel.log"), "ab") as log:
            self.proc = self.desk.procs.start([copy], cwd=elsewhere, env=self.desk.env,
                                              stdout=log, stderr=log, stdin=subprocess.DEVNULL)
        desktop = self.pyatspi.Registry.getDesktop(0)

        def app():
            if self.proc.poll() is not None:
                raise CheckFailed("the program starts", "exited with %s" % self.proc.returncode)
            for i in range(desktop.childCount):
                a = desktop.getChildAtIndex(i)
                if a is not None and a.name == "kvadrel":
                    return a
            return None
        self.app = self.wait("the program joins the accessibility bus", app)
        # Read what the program says now, not what an earlier answer left in a cache;
        # the events are checked on their own.
        self.app.set_cache_mask(self.Atspi.Cache.NONE)
        P = self.pyatspi
        self.table = self.wait("the board's table is there", lambda: self.find(
            self.app, lambda a: a.getRole() == P.ROLE_TABLE and a.childCount == 81))
        self.buttons = {}
        for d, name in PALETTE.items():
            self.buttons[d] = self.wait("palette button %s" % name, lambda name=name: self.find(
                self.app, lambda a: a.getRole() == P.ROLE_RADIO_BUTTON and a.name == name))
        bar = self.wait("the status bar", lambda: self.find(
            self.app, lambda a: a.getRole() == P.ROLE_STATUS_BAR))
        self.status = self.wait("the status text", lambda: self.find(
            bar, lambda a: a.getRole() == P.ROLE_LABEL))

    def cell(self, r, c):
        return self.table.queryTable().getAccessibleAt(r - 1, c - 1)

    def act(self, obj, index):
        action = obj.queryAction()
        if not action.doAction(index):
            raise CheckFailed("action %d of %r" % (index, obj.name), "refused")

    def checked(self, obj):
        return obj.getState().contains(self.pyatspi.STATE_CHECKED)

    def down(self):
        return sorted(d for d, b in self.buttons.items() if self.checked(b))

    def select(self, d):
        self.act(self.buttons[d], 0)
        self.expect("palette button %s down" % PALETTE[d], self.down, [d])

    def click(self, r, c, index=0):
        self.act(self.cell(r, c), index)

    def captions(self):
        """The board as its 81 names tell it."""
        out = {}
        for r in range(1, 10):
            for c in range(1, 10):
                name = self.cell(r, c).name
                head = "Строка %d, столбец %d: " % (r, c)
                if not name.startswith(head):
                    raise CheckFailed("cell names", "(%d, %d) is named %r" % (r, c, name))
                # What the cell shows, less the states that follow it.
                shown = name[len(head):].split(", ")[0]
                out[(r, c)] = "" if shown == "пусто" else shown
        return out

    # -- the game

    def play(self):
        P = self.pyatspi
        self.start_game()

        t = self.table.queryTable()
        self.check("the board is a table of 9 rows and 9 columns",
                   (t.nRows, t.nColumns) == (9, 9), "%d x %d" % (t.nRows, t.nColumns))
        bad = []
        for i in range(81):
            r, c = i // 9 + 1, i % 9 + 1
            child = self.table.getChildAtIndex(i)
            ext = child.queryComponent().getExtents(P.DESKTOP_COORDS)
            got = (child.getRole(), child.name, child.description, t.getRowAtIndex(i),
                   t.getColumnAtIndex(i), t.getAccessibleAt(r - 1, c - 1) == child,
                   child.parent == self.table, (ext.width, ext.height))
            want = (P.ROLE_TABLE_CELL, cell_name(r, c, ""), PREFIX + "1 2 3 4 5 6 7 8 9", r - 1,
                    c - 1, True, True, (40, 40))
            if got != want:
                bad.append("child %d: %r" % (i, got))
        self.check("81 table cells, row by row, named by row and column", not bad,
                   "; ".join(bad[:4]))
        acts = self.cell(5, 5).queryAction()
        names = [acts.getName(i) for i in range(acts.nActions)]
        self.check("a cell has the left click and then the right press",
                   names == ["Press", "RightPress"], "actions %s" % names)

        self.check("the palette names 1-9 and Ластик, the eraser down", self.down() == [0],
                   "down: %s" % self.down())
        for d, b in self.buttons.items():
            a = b.queryAction()
            names = [a.getName(i) for i in range(a.nActions)]
            self.check("palette button %s has the click as its only action" % PALETTE[d],
                       names == ["Press"], "actions %s" % names)

        # "5" by its action: it goes down, the eraser up, and both are announced.
        self.select(5)
        self.announced("button 5 announced down", EVENTS[2], self.buttons[5], 1)
        self.announced("the eraser announced up", EVENTS[2], self.buttons[0], 0)

        # A cell clicked by its action holds the 5 and says so.
        self.click(2, 2)
        self.expect("the clicked cell is named with its 5", lambda: self.cell(2, 2).name,
                    cell_name(2, 2, "5"))
        self.announced("the new name announced", EVENTS[0], self.cell(2, 2))

        # Row 1 holding 1 to 8 leaves (1, 9) the hint mark 9.
        for d in range(1, 9):
            self.select(d)
            self.click(1, d)
            self.expect("(1, %d) holds %d" % (d, d), lambda d=d: self.cell(1, d).name,
                        cell_name(1, d, str(d)))
        self.expect("the hint mark 9 at (1, 9)", lambda: (self.cell(1, 9).name,
                                                          self.cell(1, 9).description),
                    (cell_name(1, 9, "9, подсказка"), ""))
        # The state is in the name, which a screen reader reads for each cell of a row.
        self.announced("the hint mark announced", EVENTS[0], self.cell(1, 9))

        # The second action, the right press, makes it an ordinary entry.
        self.click(1, 9, index=1)
        self.expect("the hint mark made an entry", lambda: (self.cell(1, 9).name,
                                                            self.cell(1, 9).description),
                    (cell_name(1, 9, "9"), ""))
        self.announced("the entry announced", EVENTS[0], self.cell(1, 9))

        # A second 9 in column 9: both 9s are errors.
        self.select(9)
        self.click(9, 9)
        self.expect("both 9s of column 9 named as errors, each saying where the other is",
                    lambda: (self.cell(1, 9).name, self.cell(1, 9).description,
                             self.cell(9, 9).name, self.cell(9, 9).description),
                    (cell_name(1, 9, "9, ошибка"), "повтор: строка 9, столбец 9",
                     cell_name(9, 9, "9, ошибка"), "повтор: строка 1, столбец 9"))
        self.announced("the first 9's error announced", EVENTS[0], self.cell(1, 9))
        self.announced("the second 9's error announced", EVENTS[0], self.cell(9, 9))

        # Trial mode by its menu item: the next digit is a trial entry.
        item = self.find(self.app, lambda a: a.getRole() == P.ROLE_MENU_ITEM and
                         a.name == "Вариант" and a.childCount == 0)
        self.check("the menu item Вариант", item is not None, "not found")
        self.act(item, 0)
        self.select(4)
        self.click(5, 5)
        self.expect("a trial entry", lambda: (self.cell(5, 5).name, self.cell(5, 5).description),
                    (cell_name(5, 5, "4, вариант"), ""))

        # The pointer moved onto an empty cell, where the bus places it: the status text
        # lists that cell's candidates, worked out here from the names of its peers.
        board = self.captions()
        r, c = 5, 6
        taken = {board[p] for p in peers(r, c)}
        want = PREFIX + "".join("%d " % d for d in range(1, 10) if str(d) not in taken)
        ext = self.cell(r, c).queryComponent().getExtents(P.DESKTOP_COORDS)
        P.Registry.generateMouseEvent(ext.x + ext.width // 2, ext.y + ext.height // 2,
                                      P.MOUSE_ABS)
        self.expect("the status text under the pointer", lambda: self.status.name, want)
        self.announced("the status text announced", EVENTS[0], self.status)
        # Onto a palette button, which empties it.
        ext = self.buttons[1].queryComponent().getExtents(P.DESKTOP_COORDS)
        P.Registry.generateMouseEvent(ext.x + ext.width // 2, ext.y + ext.height // 2,
                                      P.MOUSE_ABS)
        self.expect("the status text over the palette", lambda: self.status.name, "")
        self.announced("the emptied status text announced", EVENTS[0], self.status)

        # By the keys, as a blind player plays: the current cell gets the bus's focus,
        # Space clicks it, and a notification that no tree lists carries its new words.
        self.wait("the game's window is active", lambda: self.desk.active_window() in
                  self.desk.find_windows("Kvadrel"))
        self.desk.xdotool("key", "Right")
        self.announced("Right focuses (1, 2)", EVENTS[3], self.cell(1, 2), 1)
        self.check("(1, 2) is focused", self.cell(1, 2).getState().contains(P.STATE_FOCUSED))
        self.pump()
        del self.events[:]   # the notifications shown when the window came up
        self.desk.xdotool("key", "space")
        notice = self.announced("Space announces the cell", EVENTS[4], None, 1,
                                match=lambda s: s is not None and
                                s.getRole() == P.ROLE_NOTIFICATION)
        c = self.cell(1, 2)
        self.expect("the notification says the cell's new words", lambda: notice.name,
                    "%s, %s" % (c.name, c.description) if c.description else c.name)
        self.check("the cell holds the 4", c.name.split(", ")[:2] ==
                   cell_name(1, 2, "4").split(", "), c.name)
        self.check("the notification is in no tree", notice.parent.getIndexInParent() >= 0 and
                   all(notice.parent.getChildAtIndex(i) != notice
                       for i in range(notice.parent.childCount)), "listed")

        # "Выход" by its action ends the program.
        exit_item = self.find(self.app, lambda a: a.getRole() == P.ROLE_MENU_ITEM and
                              a.name == "Выход")
        self.act(exit_item, 0)
        try:
            rc = self.proc.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            raise CheckFailed("Выход ends the program", "still running")
        self.check("Выход ends the program", rc == 0, "exit status %d" % rc)


def main():
    return main_on_private_bus(__file__, PRIVATE_BUS, Session, 'screen reader session')


if __name__ == "__main__":
    sys.exit(main())
