#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs a Windows test program under Wine with a small drive K: (a 256 KiB tmpfs of 64
# files at most), so that a full disk, or one that takes no new file, can be met:
#   small-drive.sh PREFIX PROGRAM [ARGS...]
# Everything lives in a private mount namespace: the drive, and the prefix seen through
# an overlay whose writes (the drive letter, the registry the Wine server saves) land
# in memory, so the prefix on disk is left as it was and the namespace's own Wine
# server, the only one that sees the drive, is started for it. The program finds the
# drive's root in KVADREL_SMALL_DRIVE. Needs root for the mounts: exit 77 (skipped)
# without it. KVADREL_WINE_PROBE preloads the file probe as cmake/wine-run.sh does.
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
  echo "small-drive.sh: the mounts need root" >&2
  exit 77
fi
prefix=$(realpath -e -- "$1") || exit 1
shift
wine_dir=${KVADREL_WINE_DIR:-/usr/lib/wine}
exec unshare --mount --propagation private /bin/bash -c '
  prefix=$1 wine_dir=$2
  shift 2
  scratch=$(mktemp -d /tmp/kvadrel-small-drive.XXXXXX) || exit 1
  mount -t tmpfs -o size=64m kvadrel-scratch "$scratch" &&
    mkdir "$scratch/drive" "$scratch/upper" "$scratch/work" "$scratch/prefix" &&
    mount -t tmpfs -o size=256k,nr_inodes=64 kvadrel-drive "$scratch/drive" &&
    mount -t overlay overlay \
      -o "lowerdir=$prefix,upperdir=$scratch/upper,workdir=$scratch/work" "$scratch/prefix" &&
    ln -s "$scratch/drive" "$scratch/prefix/dosdevices/k:" || { rmdir "$scratch"; exit 1; }
  export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export KVADREL_SMALL_DRIVE="K:\\"
  unset DISPLAY WAYLAND_DISPLAY
  out=$scratch/out
  probe=()
  [ -n "$KVADREL_WINE_PROBE" ] &&
    probe=("LD_PRELOAD=$KVADREL_WINE_PROBE" "KVADREL_PROBE_LOG=$scratch/probe.log")
  # Without address space randomisation, as cmake/wine-run.sh says why.
  env "${probe[@]}" timeout 100 setarch "$(uname -m)" -R "$wine_dir/wine64" "$@" >"$out" 2>&1 </dev/null
  rc=$?
  tr -d "\r" <"$out"
  "$wine_dir/wineserver" -k 2>/dev/null
  "$wine_dir/wineserver" -w 2>/dev/null
  umount -l "$scratch/prefix" "$scratch/drive" "$scratch" 2>/dev/null
  rmdir "$scratch" 2>/dev/null
  exit $rc
' small-drive "$prefix" "$wine_dir" "$@"
