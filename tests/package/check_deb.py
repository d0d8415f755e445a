#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks of the Debian package as a player gets it.

    check_deb.py PACKAGE.deb [--artifacts DIR]

1. Its control fields, and its name as dpkg names packages; the .changes, .buildinfo
   and source package beside it, every file the .changes lists there.
2. lintian on the source and the binary package: no error and no warning.
3. Its files, exactly; the desktop entry and the AppStream metainfo validate and name
   one application id, as do the icons at every size; what reviewers read in them (the
   keywords, the licence, the language), and the manual page as whatis and mandoc read it.
4. The game run from the package's unpacked tree, mounted read-only (as root: a
   read-only bind mount in a private mount namespace; otherwise: folders without
   write permission): it starts, closes without an error box, writes its settings and
   a saved game into $XDG_CONFIG_HOME/kvadrel/kvadrel.ini, and restores both on the
   next start.
5. The same game run from the unpacked tree left writable (as root too, who may write
   anywhere): the package is built to keep the file in the player's folder always, so
   it writes the same file there and nothing beside the executable.

Every step is bounded in time; a failing check prints its name and the script exits 1.
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
from xsession import CheckFailed, Desktop, Game, SCREEN_H, SCREEN_W, wait_for  # noqa: E402
from desktops import WaylandGame, WestonDesktop  # noqa: E402
from kvadrel_e2e import (Skipped, all_silver, parse_ini, picture, private_mounts_or_skip,  # noqa: E402
                         row, col, box)

APP_ID = "io.github.kvadrel.Kvadrel"
FILES = {
    "./usr/games/kvadrel",
    "./usr/share/applications/io.github.kvadrel.Kvadrel.desktop",
    "./usr/share/metainfo/io.github.kvadrel.Kvadrel.metainfo.xml",
    "./usr/share/icons/hicolor/16x16/apps/io.github.kvadrel.Kvadrel.png",
    "./usr/share/icons/hicolor/24x24/apps/io.github.kvadrel.Kvadrel.png",
    "./usr/share/icons/hicolor/32x32/apps/io.github.kvadrel.Kvadrel.png",
    "./usr/share/icons/hicolor/48x48/apps/io.github.kvadrel.Kvadrel.png",
    "./usr/share/icons/hicolor/64x64/apps/io.github.kvadrel.Kvadrel.png",
    "./usr/share/icons/hicolor/128x128/apps/io.github.kvadrel.Kvadrel.png",
    "./usr/share/icons/hicolor/256x256/apps/io.github.kvadrel.Kvadrel.png",
    "./usr/share/icons/hicolor/scalable/apps/io.github.kvadrel.Kvadrel.svg",
    "./usr/share/man/man6/kvadrel.6.gz",
    "./usr/share/doc/kvadrel/changelog.Debian.gz",
    "./usr/share/lintian/overrides/kvadrel",
    "./usr/share/doc/kvadrel/copyright",
}
# What no library of the program names, but the game needs: the Russian texts of Qt's
# standard buttons, and the fonts.
RUN_TIME_DEPENDS = ["qt6-translations-l10n", "fonts-dejavu-core", "fonts-dejavu-extra",
                    "fonts-liberation2"]
ICON_SIZES = [16, 24, 32, 48, 64, 128, 256]
STEP_TIMEOUT = 120


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, timeout=STEP_TIMEOUT, **kw)


class Checks:
    def __init__(self):
        self.passed = []

    def check(self, what, cond, detail="not so"):
        if not cond:
            raise CheckFailed(what, detail)
        self.passed.append(what)


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        return re.search(r"project\(\s*kvadrel\s+VERSION\s+([0-9.]+)", f.read()).group(1)


# --------------------------------------------------------------------------- the package

def check_fields(c, deb):
    fields = {}
    for name in ("Package", "Version", "Architecture", "Section", "Depends", "Recommends"):
        fields[name] = run(["dpkg-deb", "-f", deb, name], check=True).stdout.strip()
    c.check("package name kvadrel", fields["Package"] == "kvadrel", fields["Package"])
    c.check("section games", fields["Section"] == "games", fields["Section"])
    upstream, _, revision = fields["Version"].rpartition("-")
    c.check("version is the project's, with a Debian revision",
            upstream == project_version() and revision.isdigit(),
            "%s, project %s" % (fields["Version"], project_version()))
    c.check("file named kvadrel_<version>_<arch>.deb",
            os.path.basename(deb) == "kvadrel_%s_%s.deb" % (fields["Version"],
                                                           fields["Architecture"]), deb)
    depends = [d.strip().split(" ")[0] for d in fields["Depends"].split(",")]
    c.check("depends on Qt 6 Widgets (from the binary)", "libqt6widgets6" in depends,
            fields["Depends"])
    for p in RUN_TIME_DEPENDS:
        c.check("depends on " + p, p in depends, fields["Depends"])
    # Qt's Wayland plugin: without it the game opens no window on a compositor that has
    # no Xwayland.
    recommends = [d.strip().split(" ")[0] for d in fields["Recommends"].split(",")]
    c.check("recommends qt6-wayland", "qt6-wayland" in recommends, fields["Recommends"])


def changes_of(deb):
    return re.sub(r"\.deb$", ".changes", deb)


def check_beside(c, deb):
    """What dpkg-buildpackage made lies together: the .changes names only files beside it."""
    changes = changes_of(deb)
    c.check("the .changes beside the package", os.path.exists(changes), changes)
    text = open(changes, encoding="utf-8").read()
    listed = re.findall(r"^ [0-9a-f]{32} \d+ \S+ \S+ (\S+)$", text, re.M)
    kinds = {os.path.splitext(n)[1] for n in listed}
    c.check("the .changes lists the source and binary packages and the .buildinfo",
            {".deb", ".dsc", ".buildinfo"} <= kinds, str(listed))
    here = os.path.dirname(changes)
    missing = [n for n in listed if not os.path.exists(os.path.join(here, n))]
    c.check("every file the .changes lists is beside it", not missing, str(missing))


def check_source(c, deb):
    """The source package as a sponsor uploads it: 3.0 (quilt), an upstream tarball of
    what git tracks outside debian/, and debian/ as git tracks it; nothing else of the
    work tree."""
    here = os.path.dirname(changes_of(deb))
    version = run(["dpkg-deb", "-f", deb, "Version"], check=True).stdout.strip()
    upstream = version.rpartition("-")[0]
    dsc = open(os.path.join(here, "kvadrel_%s.dsc" % version), encoding="utf-8").read()
    c.check("the source format is 3.0 (quilt)", re.search(r"^Format: 3\.0 \(quilt\)$", dsc, re.M),
            dsc)
    orig = "kvadrel_%s.orig.tar.xz" % upstream
    debian = "kvadrel_%s.debian.tar.xz" % version
    c.check("the .dsc lists the upstream tarball and debian/",
            (" " + orig) in dsc and (" " + debian) in dsc, dsc)

    def members(tarball, prefix):
        names = run(["tar", "-tJf", os.path.join(here, tarball)], check=True).stdout.split()
        return {n[len(prefix):] for n in names if not n.endswith("/") and n.startswith(prefix)}, \
            [n for n in names if not n.startswith(prefix)]

    in_orig, stray = members(orig, "kvadrel-%s/" % upstream)
    c.check("the upstream tarball holds one folder, kvadrel-%s" % upstream, not stray, str(stray))
    in_debian, stray = members(debian, "debian/")
    c.check("the debian tarball holds debian/ alone", not stray, str(stray))
    r = subprocess.run(["git", "-C", SOURCE, "ls-files", "-z"], capture_output=True,
                       timeout=STEP_TIMEOUT)
    if r.returncode != 0:
        print("source package against git: skipped, %s is no git work tree" % SOURCE)
        return
    tracked = {n for n in r.stdout.decode("utf-8", "surrogateescape").split("\0")
               if n and os.path.lexists(os.path.join(SOURCE, n))}
    want_orig = {n for n in tracked if not n.startswith("debian/")}
    c.check("the upstream tarball holds exactly what git tracks outside debian/",
            in_orig == want_orig,
            "missing %s, extra %s" % (sorted(want_orig - in_orig)[:10],
                                      sorted(in_orig - want_orig)[:10]))
    want_debian = {n[len("debian/"):] for n in tracked if n.startswith("debian/")}
    c.check("the debian tarball holds exactly what git tracks in debian/",
            in_debian == want_debian,
            "missing %s, extra %s" % (sorted(want_debian - in_debian),
                                      sorted(in_debian - want_debian)))


def check_lintian(c, deb):
    # The .changes brings the source package (.dsc) and the binary package to lintian.
    r = run(["lintian", "--fail-on", "error,warning", "--display-info", changes_of(deb)])
    tags = [l for l in r.stdout.splitlines() if re.match(r"^[A-Z]: ", l)]
    bad = [l for l in tags if l[0] in "EW"]
    print("lintian: %d errors or warnings, %d other notes%s" % (
        len(bad), len(tags) - len(bad), "".join("\n  " + t for t in tags)))
    c.check("lintian: no error and no warning", r.returncode == 0 and not bad,
            "; ".join(bad) or r.stderr[-500:])


def check_files(c, deb, root):
    listing = run(["dpkg-deb", "-c", deb], check=True).stdout.splitlines()
    files = {}
    for line in listing:
        parts = line.split(None, 5)
        if len(parts) == 6 and not parts[0].startswith("d"):
            files[parts[5].split(" -> ")[0]] = (parts[0], parts[1])
    c.check("exactly the files of the game", set(files) == FILES,
            "missing %s, extra %s" % (sorted(FILES - set(files)), sorted(set(files) - FILES)))
    c.check("the program is executable, owned by root",
            files["./usr/games/kvadrel"] == ("-rwxr-xr-x", "root/root"),
            str(files["./usr/games/kvadrel"]))

    share = os.path.join(root, "usr", "share")
    desktop = os.path.join(share, "applications", APP_ID + ".desktop")
    metainfo = os.path.join(share, "metainfo", APP_ID + ".metainfo.xml")
    r = run(["desktop-file-validate", desktop])
    c.check("desktop-file-validate is clean", r.returncode == 0 and not r.stdout.strip(),
            r.stdout + r.stderr)
    r = run(["appstreamcli", "validate", "--no-net", "--no-color", metainfo])
    notes = [l for l in r.stdout.splitlines() if re.match(r"^[EW]: ", l)]
    c.check("appstreamcli validate is clean", r.returncode == 0 and not notes, r.stdout)

    entry = open(desktop, encoding="utf-8").read()
    c.check("the desktop entry starts kvadrel", re.search(r"^Exec=kvadrel$", entry, re.M), entry)
    c.check("the desktop entry's icon is the application id",
            re.search(r"^Icon=%s$" % re.escape(APP_ID), entry, re.M), entry)
    c.check("the desktop entry is a game", re.search(r"^Categories=Game;", entry, re.M), entry)
    meta = open(metainfo, encoding="utf-8").read()
    c.check("the metainfo's id is the application id", "<id>%s</id>" % APP_ID in meta, meta)
    c.check("the metainfo launches the desktop entry",
            '<launchable type="desktop-id">%s.desktop</launchable>' % APP_ID in meta, meta)
    check_reviewed_texts(c, entry, meta, root)

    for n in ICON_SIZES:
        icon = os.path.join(share, "icons", "hicolor", "%dx%d" % (n, n), "apps", APP_ID + ".png")
        with open(icon, "rb") as f:
            head = f.read(24)
        c.check("the PNG icon is %d x %d" % (n, n), head[:8] == b"\x89PNG\r\n\x1a\n" and
                struct.unpack(">II", head[16:24]) == (n, n), repr(head))

    page = os.path.join(share, "man", "man6", "kvadrel.6.gz")
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
    r = run(["man", "--warnings", "-E", "UTF-8", "-l", page], env=env)
    text = re.sub(r"\s+", " ", re.sub(r".\x08", "", r.stdout))
    c.check("the manual page renders without warnings", r.returncode == 0 and not r.stderr.strip(),
            r.stderr)
    c.check("the manual page says what the game is", "number-placement puzzle" in text, text[:300])
    c.check("the manual page says it takes no options", "takes no options" in text, text)
    r = run(["lexgrog", page])
    c.check("whatis reads the NAME line whole",
            r.stdout.strip().endswith(
                ': "kvadrel - sudoku, the number-placement puzzle on a 9x9 grid"'),
            r.stdout + r.stderr)
    r = run(["sh", "-c", 'gzip -dc "$0" | mandoc -T lint -W style', page])
    c.check("mandoc -T lint is clean", r.returncode == 0 and not r.stdout.strip(), r.stdout)
    c.check("the manual page names both places of the file",
            "<folder of the executable>/kvadrel.ini" in text and
            "$XDG_CONFIG_HOME/kvadrel/kvadrel.ini" in text and
            "~/.config/kvadrel/kvadrel.ini" in text, text)


def check_reviewed_texts(c, entry, meta, root):
    """What a distribution's reviewer reads: search words, licence, language."""
    keywords = re.search(r"^Keywords=(.*)$", entry, re.M)
    keywords_ru = re.search(r"^Keywords\[ru\]=(.*)$", entry, re.M)
    c.check("a search for sudoku finds the game",
            keywords and "sudoku" in keywords.group(1).split(";"), entry)
    c.check("a search for судоку finds the game",
            keywords_ru and "судоку" in keywords_ru.group(1).split(";"), entry)
    c.check("the desktop entry asks for startup notification",
            re.search(r"^StartupNotify=true$", entry, re.M), entry)
    c.check("the metainfo names the MIT licence",
            "<project_license>MIT</project_license>" in meta and
            "<metadata_license>CC0-1.0</metadata_license>" in meta, meta)
    c.check("the metainfo says the game is in Russian",
            re.search(r"<languages>\s*<lang>ru</lang>\s*</languages>", meta) and
            re.search(r"in\s+Russian", meta) and re.search(r'<p xml:lang="ru">', meta), meta)
    # Where the file lives depends on the build; the metainfo says nothing of it.
    c.check("the metainfo makes no claim on the file's place", ".config" not in meta, meta)
    copyright = open(os.path.join(root, "usr", "share", "doc", "kvadrel", "copyright"),
                     encoding="utf-8").read()
    c.check("the copyright file gives the code as Expat and the metainfo as CC0-1.0",
            re.search(r"^Files: \*\nCopyright: .*\nLicense: Expat$", copyright, re.M) and
            re.search(r"^Files: res/%s\.metainfo\.xml\n.*\nLicense: CC0-1\.0$" %
                      re.escape(APP_ID), copyright, re.M), copyright)


# --------------------------------------------------------------------------- the game

SETTINGS_KEYS = ["FormVersion", "Flags", "ShowCmd", "PixelsPerInch",
                 "MinMaxPos(%dx%d)" % (SCREEN_W, SCREEN_H), "MinMaxPos",
                 "NormPos(%dx%d)" % (SCREEN_W, SCREEN_H), "NormPos", "Visible", "NHints_Checked"]


def section(data, name):
    found = [keys for sec, keys in parse_ini(data) if sec == name]
    return dict(found[0]) if found else None, [k for k, _ in found[0]] if found else []


def wait_board(g, want, timeout=10.0):
    """The cells once they show want, or as they are at the deadline."""
    g.desk.xdotool("mousemove", 2, SCREEN_H - 2)
    deadline = time.monotonic() + timeout
    while True:
        seen = g.board().cells()
        if seen == want or time.monotonic() > deadline:
            return seen
        time.sleep(0.1)


def play(c, root, artifacts, read_only=True):
    """Runs inside the namespace where root is read-only, or on the writable tree."""
    exe = os.path.join(root, "usr", "games", "kvadrel")
    games = os.path.dirname(exe)
    try:
        probe = os.path.join(games, "probe")
        open(probe, "w").close()
        os.remove(probe)
        writable = True
    except OSError:
        writable = False
    if read_only:
        c.check("the unpacked /usr/games takes no file", not writable)
    else:
        c.check("the unpacked /usr/games takes a file", writable)

    with Desktop(artifacts) as desk:
        config = os.path.join(desk.tmp, "config")      # made by the game's first write
        elsewhere = os.path.join(desk.tmp, "elsewhere")
        os.makedirs(elsewhere)
        desk.env["XDG_CONFIG_HOME"] = config
        ini = os.path.join(config, "kvadrel", "kvadrel.ini")
        try:
            g = Game(desk, exe, elsewhere).start()
            c.check("first start: the window at its designed place",
                    g.frame_position() == (191, 107), str(g.frame_position()))
            c.check("first start: no file yet", not os.path.exists(config))

            g.write(5, [(1, 1)])
            g.write(7, [(5, 5)])
            entries = {(1, 1): 5, (5, 5): 7}
            shown = picture(entries, gray=row(5) | col(5) | box(5, 5))
            seen = wait_board(g, shown)
            c.check("two digits on the board, with hints", seen == shown,
                    str({k: v for k, v in seen.items() if v != shown[k]}))
            g.question("ctrl+s", "Сохранение игры", yes=True)   # waits until the box is gone
            c.check("Сохранить: no error box", not g.popups(), "windows: %s" % g.popups())
            data = open(ini, "rb").read() if os.path.exists(ini) else b""
            saved, _ = section(data, "SAVED GAME")
            c.check("Сохранить writes the saved game into the config folder",
                    saved is not None and saved.get("1_1") == b"5" and saved.get("5_5") == b"7",
                    repr(data[:200]))

            _, moved = g.drag_title(120, 60)
            g.origin = wait_for("board found after the move", g.locate_board)
            g.hints_toggle()
            g.exit_command()      # waits for the program to end, with status 0
            data = open(ini, "rb").read()
            settings, keys = section(data, "SETTINGS")
            c.check("Выход writes the ten settings keys", keys == SETTINGS_KEYS, str(keys))
            c.check("Выход stores Подсказки off", settings["NHints_Checked"] == b"False",
                    settings["NHints_Checked"])
            norm = settings["NormPos"].split(b",")
            c.check("Выход stores the moved window",
                    (int(norm[0]), int(norm[1])) == moved, "%s, moved to %s" % (norm, moved))
            c.check("the config folder holds only the game's folder",
                    os.listdir(config) == ["kvadrel"], str(os.listdir(config)))
            c.check("no file beside the executable", os.listdir(games) == ["kvadrel"],
                    str(os.listdir(games)))
            c.check("no file in the current folder", os.listdir(elsewhere) == [],
                    str(os.listdir(elsewhere)))

            g = Game(desk, exe, elsewhere).start()
            c.check("next start: the window where it was left", g.frame_position() == moved,
                    "at %s, left at %s" % (g.frame_position(), moved))
            g.question("ctrl+o", "Открытие игры", yes=True)
            want = all_silver(picture(entries))
            seen = wait_board(g, want)
            c.check("next start: Подсказки still off and the saved game opens", seen == want,
                    str({k: v for k, v in seen.items() if v != want[k]}))
            g.close_box()
            c.check("closing with the close box leaves the file in place", os.path.exists(ini))
        except CheckFailed:
            desk.report_failure("package" if read_only else "package-writable")
            raise


def tree_run(c, deb, artifacts, read_only):
    """The game on the unpacked tree, mounted read-only or as dpkg-deb leaves it, which
    its user may write; played by this script again in a process of its own."""
    tmp = tempfile.mkdtemp(prefix="kvadrel-deb-")
    what = "read-only" if read_only else "writable"
    try:
        root = os.path.join(tmp, "root")
        run(["dpkg-deb", "-x", deb, root], check=True)
        argv = [sys.executable, os.path.abspath(__file__),
                "--play" if read_only else "--play-writable", root]
        if artifacts:
            argv += ["--artifacts", artifacts]
        if read_only and os.geteuid() == 0:
            # Root writes through permission bits; only a read-only mount stops it, in a
            # mount namespace, which a chroot whose root is no mount point cannot make.
            try:
                ns = private_mounts_or_skip()
            except Skipped as e:
                print("the game run from the read-only tree: skipped, %s" % e)
                return
            argv = ns + ["sh", "-c", 'mount --bind -o ro "$0" "$0" && exec "$@"', root] + argv
        elif read_only:
            for d, _, _ in os.walk(root):
                os.chmod(d, 0o555)
        r = subprocess.run(argv, timeout=300)
        c.check("the game run from the %s tree" % what, r.returncode == 0,
                "exit status %d" % r.returncode)
    finally:
        for d, _, _ in os.walk(tmp):
            os.chmod(d, 0o755)
        shutil.rmtree(tmp, ignore_errors=True)


def wayland_run(c, deb, artifacts):
    """The packaged game on weston without Xwayland, through the Wayland plugin the
    package recommends: it opens its window and closes with its settings written."""
    with tempfile.TemporaryDirectory(prefix="kvadrel-deb-") as root:
        run(["dpkg-deb", "-x", deb, root], check=True)
        with WestonDesktop(artifacts) as desk:
            config = os.path.join(desk.tmp, "config")
            elsewhere = os.path.join(desk.tmp, "elsewhere")
            os.makedirs(elsewhere)
            desk.game_env["XDG_CONFIG_HOME"] = config
            try:
                g = WaylandGame(desk, os.path.join(root, "usr", "games", "kvadrel"),
                                elsewhere).start()
                c.check("on Wayland: the window opens", g.running())
                g.close_box()   # waits for the program to end, with status 0
            except CheckFailed:
                desk.save_artifact("package-wayland")
                raise
            # The unpacked tree takes the file here: beside the executable, else in the
            # config folder.
            inis = [p for p in (os.path.join(root, "usr", "games", "kvadrel.ini"),
                                os.path.join(config, "kvadrel", "kvadrel.ini"))
                    if os.path.exists(p)]
            _, keys = section(open(inis[0], "rb").read() if inis else b"", "SETTINGS")
            c.check("on Wayland: the close writes the ten settings keys", keys == SETTINGS_KEYS,
                    str(keys))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("deb", nargs="?")
    ap.add_argument("--artifacts")
    ap.add_argument("--play", metavar="ROOT", help=argparse.SUPPRESS)
    ap.add_argument("--play-writable", metavar="ROOT", help=argparse.SUPPRESS)
    a = ap.parse_args()
    c = Checks()
    t0 = time.monotonic()
    try:
        if a.play:
            play(c, a.play, a.artifacts)
            print("game from the read-only tree: %d checks passed" % len(c.passed))
            return 0
        if a.play_writable:
            play(c, a.play_writable, a.artifacts, read_only=False)
            print("game from the writable tree: %d checks passed" % len(c.passed))
            return 0
        if not a.deb:
            ap.error("PACKAGE.deb is required")
        deb = os.path.abspath(a.deb)
        check_fields(c, deb)
        check_beside(c, deb)
        check_source(c, deb)
        check_lintian(c, deb)
        with tempfile.TemporaryDirectory(prefix="kvadrel-deb-") as tmp:
            run(["dpkg-deb", "-x", deb, tmp], check=True)
            check_files(c, deb, tmp)
        tree_run(c, deb, a.artifacts, read_only=True)
        tree_run(c, deb, a.artifacts, read_only=False)
        wayland_run(c, deb, a.artifacts)
    except CheckFailed as e:
        print("FAILED check '%s': %s" % (e.name, e.detail))
        return 1
    print("package %s: %d checks passed (%.1f s)" % (os.path.basename(a.deb), len(c.passed),
                                                    time.monotonic() - t0))
    return 0


if __name__ == "__main__":
    sys.exit(main())
