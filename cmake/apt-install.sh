#!/bin/sh
# SPDX-License-Identifier: MIT
# apt-install.sh PACKAGE...: installs those of the Debian packages that are missing, as
# root or through sudo. Another apt at work (a fresh desktop's own updates) holds the
# package manager's locks: apt-get waits for the dpkg lock itself; the package lists'
# lock, which `apt-get update` takes, has no such option, so the update is tried again
# while another process holds it, for up to ten minutes.
set -eu
missing=""
for p in "$@"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed' ||
    missing="$missing $p"
done
[ -n "$missing" ] || exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
echo "Installing:$missing"
lock="-o DPkg::Lock::Timeout=600"
tries=0
until out=$($sudo apt-get $lock update -q 2>&1); do
  if printf '%s\n' "$out" | grep -q 'Could not get lock' && [ $tries -lt 120 ]; then
    [ $tries -gt 0 ] || echo "Waiting for the package manager's lock..."
    tries=$((tries + 1))
    sleep 5
    continue
  fi
  printf '%s\n' "$out" >&2
  exit 1
done
$sudo env DEBIAN_FRONTEND=noninteractive apt-get $lock install -y -q --no-install-recommends $missing
