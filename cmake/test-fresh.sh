#!/bin/sh
# SPDX-License-Identifier: MIT
# test-fresh.sh DIR [TARGET...]: the README's two commands on a really fresh machine. In
# DIR, a minimal Debian 12 (debootstrap --variant=minbase, from the first Debian mirror
# that apt's own sources name) with make and a clone of this repository's HEAD; then:
#   - `make run` as a normal user without sudo: one line naming what is missing and the
#     su -c command, exit status 1;
#   - each TARGET as root (default: run test). `run`: the game's window must appear on a
#     private X server of this machine's (the chroot shares its network namespace, so
#     the game reaches the server's abstract socket) and a screenshot of it must not be
#     blank; the game is then ended by its process id;
#   - after `test`, the source package built again as a normal user with its tests on,
#     as a buildd would (dpkg-source -x, dpkg-buildpackage -us -uc).
# The chroot's root is a mount point of its own, so the tests inside it can make private
# mount namespaces as on an installed system. Each step's time and the number of
# packages installed go to DIR/summary.txt; the logs to DIR/logs/. Root only.
set -eu
jobs=${JOBS:-$(nproc)}
[ "$(id -u)" -eq 0 ] || { echo "test-fresh: debootstrap and chroot need root" >&2; exit 1; }
dir=$(realpath -m "$1")
shift
[ $# -gt 0 ] || set -- run test
src=$(git rev-parse --show-toplevel)
commit=$(git rev-parse HEAD)
root=$dir/root
logs=$dir/logs
summary=$dir/summary.txt
home=/home/player
tree=$home/kvadrel

xvfb=""
cleanup() {
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || :
  if mountpoint -q "$root" 2>/dev/null; then
    umount -R "$root" 2>/dev/null || umount -Rl "$root" || :
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Left by an earlier run that was stopped: its mounts first, then its files.
if [ -d "$root" ] && mountpoint -q "$root"; then umount -R "$root" || umount -Rl "$root"; fi
# Never through a mount left behind (the machine's /dev is bound in there).
if grep -q " $dir/" /proc/self/mounts; then
  echo "test-fresh: mounts are left under $dir; unmount them first" >&2
  exit 1
fi
rm -rf --one-file-system "$dir"
mkdir -p "$logs"

# The first URI apt's sources give for the suite (deb822 .sources or one-line lists).
mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources \
  2>/dev/null | sed -n -e 's/^URIs:[ \t]*\([^ \t]*\).*/\1/p' \
  -e 's/^deb[ \t]\+\(\[[^]]*\][ \t]\+\)\?\([^ \t]*\)[ \t]\+bookworm[ \t].*/\2/p' |
  grep -v security | head -n 1)
[ -n "$mirror" ] || { echo "test-fresh: no Debian mirror in apt's sources" >&2; exit 1; }

now() { date +%s; }
note() { echo "$*" | tee -a "$summary"; }
packages() { chroot "$root" dpkg-query -W -f='${Status}\n' | grep -c '^install ok installed'; }
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
as_player() { chroot "$root" env -i PATH=/usr/bin:/bin LANG=C.UTF-8 setpriv --reuid=player \
  --regid=player --init-groups env HOME=$home "$@"; }

t=$(now)
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$logs/debootstrap.log" 2>&1
note "debootstrap --variant=minbase bookworm from $mirror: $(($(now) - t)) s, $(packages) packages"

mount --bind "$root" "$root"
mount --make-rprivate "$root"
mount -t proc proc "$root/proc"
mount -t sysfs -o ro sysfs "$root/sys"
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"
# apt's sources as this machine has them; the chroot's own name server file.
rm -f "$root/etc/apt/sources.list"
cp /etc/apt/sources.list.d/*.sources "$root/etc/apt/sources.list.d/" 2>/dev/null ||
  cp /etc/apt/sources.list "$root/etc/apt/sources.list"
cp /etc/resolv.conf "$root/etc/resolv.conf"

t=$(now)
in_root sh -c 'apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q make' \
  >"$logs/make.log" 2>&1
note "apt-get install make: $(($(now) - t)) s, $(packages) packages"

in_root useradd --create-home --shell /bin/sh player
git clone -q --no-local "$src" "$root$tree"
git -C "$root$tree" checkout -q "$commit"
# The tree is root's, who runs the targets (git refuses a tree of another owner); the
# player only reads it.
note "the tree: $commit"

# Without root and without sudo: the one line, status 1.
rc=0
as_player sh -c "cd $tree && make run" >"$logs/run-as-player.log" 2>&1 || rc=$?
line=$(grep -c "su -c 'apt-get install " "$logs/run-as-player.log" || :)
if [ $rc -ne 0 ] && [ "$line" -eq 1 ]; then
  note "make run as player, no sudo: exit $rc; $(grep "su -c" "$logs/run-as-player.log")"
else
  note "FAIL: make run as player: exit $rc, $line lines naming su -c (logs/run-as-player.log)"
  exit 1
fi

run_target() {
  case "$1" in
    run)
      # A display of this machine's for the game; ended with the step.
      Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$dir/display" \
        >"$logs/xvfb.log" 2>&1 &
      xvfb=$!
      i=0
      until [ -s "$dir/display" ]; do
        i=$((i + 1))
        [ $i -le 100 ] || { note "FAIL: Xvfb gave no display"; exit 1; }
        sleep 0.1
      done
      display=:$(cat "$dir/display")
      t=$(now)
      chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DISPLAY="$display" sh -c "cd $tree && make run JOBS=$jobs" >"$logs/run.log" 2>&1 &
      make=$!
      # Installing and building come first: up to an hour on a slow mirror.
      w=""
      while [ -z "$w" ]; do
        if ! kill -0 $make 2>/dev/null; then
          note "FAIL: make run ended before the window appeared (logs/run.log)"
          exit 1
        fi
        [ $(($(now) - t)) -lt 3600 ] || { note "FAIL: no window within an hour"; exit 1; }
        sleep 1
        w=$(DISPLAY=$display xdotool search --onlyvisible --name '^Kvadrel$' 2>/dev/null |
          head -n 1) || :
      done
      shown=$(($(now) - t))
      # Painted once a screenshot holds more than the server's black; bounded.
      colours=0
      i=0
      while [ "$colours" -lt 3 ] && [ $i -lt 100 ]; do
        DISPLAY=$display import -window root "$dir/run.png"
        colours=$(convert "$dir/run.png" -format '%k' info:)
        i=$((i + 1))
        [ "$colours" -ge 3 ] || sleep 0.1
      done
      pid=$(DISPLAY=$display xdotool getwindowpid "$w")
      kill "$pid"
      wait $make || :
      kill $xvfb
      wait $xvfb || :
      xvfb=""
      if [ "$colours" -lt 3 ]; then
        note "FAIL: make run: the window's screenshot is blank ($colours colours, run.png)"
        exit 1
      fi
      note "make run: the window after $shown s, its screenshot $colours colours, $(packages) packages"
      ;;
    *)
      t=$(now)
      rc=0
      in_root sh -c "cd $tree && make $1 JOBS=$jobs" >"$logs/$1.log" 2>&1 || rc=$?
      note "make $1 as root: exit $rc after $(($(now) - t)) s, $(packages) packages"
      [ $rc -eq 0 ] || exit 1
      ;;
  esac
}

for target in "$@"; do
  run_target "$target"
done

# The source package as a buildd takes it, built by a normal user with its tests on.
if [ -n "$(ls "$root$tree"/dist/kvadrel_*.dsc 2>/dev/null)" ]; then
  dsc=$(basename "$root$tree"/dist/kvadrel_*.dsc)
  t=$(now)
  rc=0
  as_player sh -c "cd $home && rm -rf rebuild && mkdir rebuild && cp $tree/dist/* rebuild/ &&
    cd rebuild && dpkg-source -x $dsc src && cd src &&
    DEB_BUILD_OPTIONS=parallel=$jobs dpkg-buildpackage -us -uc" \
    >"$logs/dpkg-buildpackage-as-player.log" 2>&1 || rc=$?
  note "dpkg-buildpackage -us -uc as player, tests on: exit $rc after $(($(now) - t)) s;" \
    "$(grep -E 'tests passed|tests failed' "$logs/dpkg-buildpackage-as-player.log" | tail -n 1)"
  [ $rc -eq 0 ] || exit 1
fi
note "test-fresh: passed"
