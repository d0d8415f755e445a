#!/bin/sh
# SPDX-License-Identifier: MIT
# beside.sh "BACKGROUND COMMAND" FOREGROUND COMMAND...
# Runs the foreground command while the background one runs beside it under the idle
# scheduling class, so that the background takes only the processors the foreground
# leaves idle. (At nice 19 it still delayed the end-to-end sessions' window managers
# enough to lose placement races; the idle class yields at once.)
# The background's output is held back and printed after the foreground's, each whole.
# Fails when either fails; the background is always waited for.
background=$1
shift
log=$(mktemp "${TMPDIR:-/tmp}/kvadrel-beside.XXXXXX") || exit 1
trap 'rm -f "$log"' EXIT
chrt --idle 0 sh -c "$background" >"$log" 2>&1 &
pid=$!
"$@"
rc=$?
wait "$pid"
brc=$?
echo "--- $background"
cat "$log"
[ "$brc" -eq 0 ] || echo "beside.sh: the background command failed (exit code $brc)" >&2
[ "$rc" -ne 0 ] && exit "$rc"
exit "$brc"
