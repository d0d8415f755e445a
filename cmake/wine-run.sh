#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs a Windows program under Wine, with no display:
#   wine-run.sh PREFIX PROGRAM [ARGS...]
#   wine-run.sh PREFIX --start    makes the prefix and keeps its server up for a run
#   wine-run.sh PREFIX --stop     ends that server and every program left in the prefix
#
# With KVADREL_WINE_PROBE naming the Linux file probe (file_probe.so), the program and
# every program it starts run with the probe preloaded, logging to a file of the run's
# own, named to them in KVADREL_PROBE_LOG and removed after: Wine hands a started
# program the Unix environment, not the Windows one its parent set, so the probe's
# settings cannot come from the test itself.
#
# PREFIX is a Wine prefix of the build tree's own, made on first use. The program's
# output (stdout and stderr together) comes once it has ended, without its carriage
# returns, so that what reads it (ctest's test discovery among others) sees the lines
# as a native program's: Wine's own services, which the first program of a session
# starts, inherit its handles and would keep a pipe open for as long as they live.

prefix=$(realpath -m -- "$1")
shift
export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No Mono or Gecko install prompt when the prefix is made; nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# Wine keeps the Unix QT_ variables (the host's Qt settings) from Windows programs and
# hands them WINEQT_ ones as QT_ instead: the tests' own settings go that way.
while IFS= read -r name; do
  export "WINE$name=${!name}"
done < <(compgen -e | grep '^QT_')

wine_dir=${KVADREL_WINE_DIR:-/usr/lib/wine}
loader=$wine_dir/wine64
server=$wine_dir/wineserver
if [ ! -x "$loader" ]; then
  echo "wine-run.sh: no Wine loader at $loader (install wine64)" >&2
  exit 127
fi
# Without address space randomisation. Debian's loader has no preloader to reserve the
# addresses Wine needs before the system maps anything, so now and then (two starts in
# 14,000 here) a library or the stack lands on one of them and the program dies
# before it runs: "failed to map the shared user data: c0000018", exit code 1.
wine=(setarch "$(uname -m)" -R "$loader")

# One process makes the prefix; any other started meanwhile waits for it. The mark is
# ours: the server writes its registry files only later.
ready=$prefix/.kvadrel-ready
make_prefix() {
  [ -f "$ready" ] && return 0
  mkdir -p "$prefix" || return 1
  (
    flock 9 || exit 1
    [ -f "$ready" ] && exit 0
    timeout 120 "${wine[@]}" wineboot.exe --init >/dev/null 2>&1 && touch "$ready"
  ) 9>"$prefix/.kvadrel-lock"
}

case $1 in
  --start)
    mkdir -p "$prefix" || exit 1
    # Persistent while the run goes on, and gone a minute after its last program even
    # when --stop never comes.
    "$server" -p60 || exit 1
    make_prefix || { echo "wine-run.sh: could not make the prefix $prefix" >&2; exit 1; }
    # Wine's services start now, with nothing of ours to hold.
    timeout 120 "${wine[@]}" cmd.exe /c exit </dev/null >/dev/null 2>&1
    ;;
  --stop)
    "$server" -k 2>/dev/null
    "$server" -w 2>/dev/null
    exit 0
    ;;
  *)
    make_prefix || { echo "wine-run.sh: could not make the prefix $prefix" >&2; exit 1; }
    out=$(mktemp "${TMPDIR:-/tmp}/kvadrel-wine.XXXXXX") || exit 1
    if [ -n "$KVADREL_WINE_PROBE" ]; then
      log=$(mktemp "${TMPDIR:-/tmp}/kvadrel-probe.XXXXXX") || exit 1
      # Only Wine's processes: the tools of this script have nothing to log.
      LD_PRELOAD=$KVADREL_WINE_PROBE KVADREL_PROBE_LOG=$log "${wine[@]}" "$@" >"$out" 2>&1
      rc=$?
      rm -f "$log"
    else
      "${wine[@]}" "$@" >"$out" 2>&1
      rc=$?
    fi
    tr -d '\r' <"$out"
    rm -f "$out"
    exit $rc
    ;;
esac
