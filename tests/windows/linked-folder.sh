#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs a Windows test program under Wine with a folder reached through a link on the
# way: a POSIX link "way" to the folder "real" beside it, which Wine shows as a reparse
# point (a Windows program cannot make one there):
#   linked-folder.sh PREFIX PROGRAM [ARGS...]
# The program finds the link in KVADREL_LINKED_FOLDER (its Windows name). Both live in a
# scratch folder of the run's own, removed after it.
here=$(dirname -- "$(realpath -e -- "$0")")
prefix=$1
shift
scratch=$(mktemp -d /tmp/kvadrel-linked-folder.XXXXXX) || exit 1
mkdir "$scratch/real" && ln -s real "$scratch/way" || { rm -rf -- "$scratch"; exit 1; }
KVADREL_LINKED_FOLDER="Z:$(printf '%s' "$scratch/way" | tr / '\\')" \
  "$here/../../cmake/wine-run.sh" "$prefix" "$@"
rc=$?
rm -rf -- "$scratch"
exit $rc
