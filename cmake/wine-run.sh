#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs a Windows program under Wine, with no display:
#   wine-run.sh PREFIX PROGRAM [ARGS...]
#   wine-run.sh PREFIX --start    makes the prefix and keeps its server up for a run
#   wine-run.sh PREFIX --stop     ends that server and every program left in the prefix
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

wine_dir=${KVADREL_WINE_DIR:-/usr/lib/wine}
loader=$wine_dir/wine64
server=$wine_dir/wineserver
if [ ! -x "$loader" ]; then
  echo "wine-run.sh: no Wine loader at $loader (install wine64)" >&2
  exit 127
fi

# One process makes the prefix; any other started meanwhile waits for it. The mark is
# ours: the server writes its registry files only later.
ready=$prefix/.kvadrel-ready
make_prefix() {
  [ -f "$ready" ] && return 0
  mkdir -p "$prefix" || return 1
  flock "$prefix/.kvadrel-lock" sh -c '
    [ -f "$0" ] && exit 0
    timeout 120 "$1" wineboot.exe --init >/dev/null 2>&1 && touch "$0"' "$ready" "$loader"
}

case $1 in
  --start)
    mkdir -p "$prefix" || exit 1
    # Persistent while the run goes on, and gone a minute after its last program even
    # when --stop never comes.
    "$server" -p60 || exit 1
    make_prefix || { echo "wine-run.sh: could not make the prefix $prefix" >&2; exit 1; }
    # Wine's services start now, with nothing of ours to hold.
    timeout 120 "$loader" cmd.exe /c exit </dev/null >/dev/null 2>&1
    ;;
  --stop)
    "$server" -k 2>/dev/null
    "$server" -w 2>/dev/null
    exit 0
    ;;
  *)
    make_prefix || { echo "wine-run.sh: could not make the prefix $prefix" >&2; exit 1; }
    out=$(mktemp "${TMPDIR:-/tmp}/kvadrel-wine.XXXXXX") || exit 1
    "$loader" "$@" >"$out" 2>&1
    rc=$?
    tr -d '\r' <"$out"
    rm -f "$out"
    exit $rc
    ;;
esac
