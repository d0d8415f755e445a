#!/bin/sh
# SPDX-License-Identifier: MIT
# apt-install.sh PACKAGE...       installs those of the Debian packages that are missing
# apt-install.sh --build-dep DIR  installs what DIR/debian/control's Build-Depends ask for
# apt-install.sh --deb FILE       installs the package file with what it depends on
# as root or through sudo. Neither root nor sudo (a usual Debian install with a root
# password): one line naming what is missing and the command that installs it as root,
# and exit status 1. Another apt at work (a fresh desktop's own updates) holds the
# package manager's locks: apt-get waits for the dpkg lock itself; the package lists'
# lock, which `apt-get update` takes, has no such option, so the update is tried again
# while another process holds it, for up to ten minutes.
set -eu
lock="-o DPkg::Lock::Timeout=600"
missing=""
case "${1:-}" in
  --build-dep)
    dir=$(cd "$2" && pwd)
    # dpkg-checkbuilddeps lists what is unmet; the profiles of a build with its tests.
    out=$(cd "$dir" && dpkg-checkbuilddeps 2>&1) && exit 0
    missing=$(printf '%s\n' "$out" | sed -n 's/.*Unmet build dependencies: //p')
    [ -n "$missing" ] || { printf '%s\n' "$out" >&2; exit 1; }
    what="the build needs of $dir/debian/control"
    shown="apt-get build-dep $dir/"
    install="build-dep -y -q --no-install-recommends $dir/"
    ;;
  --deb)
    file=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
    missing=$file
    what="the package"
    shown="apt-get install $file"
    install="install -y -q --no-install-recommends $file"
    ;;
  *)
    for p in "$@"; do
      dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed' ||
        missing="$missing $p"
    done
    [ -n "$missing" ] || exit 0
    missing=${missing# }
    what="these Debian packages"
    shown="apt-get install $missing"
    install="install -y -q --no-install-recommends $missing"
    ;;
esac
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "Missing $what: $missing; neither root nor sudo here, so install as root: su -c '$shown'" >&2
    exit 1
  fi
  sudo=sudo
fi
echo "Installing: $missing"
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
$sudo env DEBIAN_FRONTEND=noninteractive apt-get $lock $install
