#!/bin/bash
# SPDX-License-Identifier: MIT
# Qt for Windows, cross-built from Debian's own qt6-base source with the MinGW-w64
# compiler, into a cache per machine that every clone on it shares:
#   qt-windows.sh [JOBS]     builds it when missing, then prints its folder
#   qt-windows.sh --prefix   prints the folder it would be, building nothing
#
# The folder is ${XDG_CACHE_HOME:-$HOME/.cache}/kvadrel/qt-windows-VERSION-HASH, HASH
# being that of the configure options and the compiler, so a change of either builds
# anew beside the old. It is built aside and renamed into place once installed, so a
# folder by that name is always a finished one; a lock keeps two builds from running at
# once, the second taking the first's result.
#
# The source comes from the Debian mirror this machine is configured with, through a
# source list and apt state of the build's own (the machine's apt configuration is
# only read for the mirror's address and suite). apt checks the chain from the
# archive's signed Release file, by debian-archive-keyring, down to the .dsc; then
# dpkg-source checks the .dsc's own signature, its uploader's, by debian-keyring.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
triple=x86_64-w64-mingw32
cxx=$triple-g++-posix

# The Qt of the host's tools: moc, rcc and uic come from Debian's own Qt, so the source
# must be the same version.
host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null) || {
  echo "qt-windows.sh: qt6-base-dev-tools is not installed" >&2
  exit 1
}
upstream=${host_version%%+*}

# Only what the game and its widget tests need: Core, Gui, Widgets, Test; the windows
# and offscreen platforms. The DFSG source has no wintab.h, so no tablet events.
options=(
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=ON
  -DQT_HOST_PATH=/usr
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_TESTS=OFF
  -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_tabletevent=OFF
  -DFEATURE_sql=OFF
  -DFEATURE_network=OFF
  -DFEATURE_dbus=OFF
  -DFEATURE_opengl=OFF
  -DINPUT_opengl=no
  -DFEATURE_vulkan=OFF
  -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=OFF
  -DFEATURE_xml=OFF
  -DFEATURE_testlib=ON
  -DFEATURE_openssl=OFF
  -DFEATURE_zstd=OFF
  -DFEATURE_icu=OFF
  -DFEATURE_system_zlib=OFF
  -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_freetype=OFF
  -DFEATURE_system_png=OFF
  -DFEATURE_system_jpeg=OFF
  -DFEATURE_jpeg=OFF
  -DFEATURE_gif=OFF
  -DFEATURE_sql_sqlite=OFF
)
hash=$( { printf '%s\n' "$host_version" "${options[@]}"; "$cxx" --version | head -1; } |
  sha256sum | cut -c1-12)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/kvadrel
prefix=$cache/qt-windows-$upstream-$hash

if [ "${1:-}" = --prefix ]; then
  echo "$prefix"
  exit 0
fi
jobs=${1:-$(nproc)}

[ -d "$prefix" ] && { echo "$prefix"; exit 0; }
mkdir -p "$cache"
exec 9>"$cache/qt-windows-$upstream-$hash.lock"
if ! flock -n 9; then
  echo "qt-windows.sh: another build of $prefix is running; waiting for it" >&2
  flock 9
fi
[ -d "$prefix" ] && { echo "$prefix"; exit 0; }

# Aside, and gone whatever happens: an interrupted build leaves nothing that could be
# taken for the cache.
work=$(mktemp -d "$cache/.qt-windows-$upstream-$hash.XXXXXX")
trap 'rm -rf "$work"' EXIT
started=$(date +%s)

# The deb-src line: the mirror and suite of the machine's own Debian entry.
mirror="" suite=""
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  mirror=$(awk '/^URIs:/ && $2 !~ /security/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
  suite=$(awk '/^Suites:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
fi
if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
  read -r mirror suite < <(awk '$1 == "deb" && $2 !~ /security/ && $2 !~ /^\[/ {print $2, $3; exit}' /etc/apt/sources.list)
fi
[ -n "$mirror" ] && [ -n "$suite" ] || {
  echo "qt-windows.sh: no Debian mirror found in /etc/apt" >&2
  exit 1
}
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/etc/sources.list.d" \
  "$work/apt/etc/preferences.d" "$work/apt/etc/apt.conf.d" "$work/apt/etc/trusted.gpg.d"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
printf 'deb-src [signed-by=%s] %s %s main\n' "$keyring" "$mirror" "$suite" >"$work/apt/etc/sources.list"
apt_opts=(-o "Dir::Etc=$work/apt/etc" -o "Dir::State=$work/apt" -o "Dir::State::Lists=$work/apt/lists"
  -o "Dir::State::status=/dev/null" -o "Dir::Cache=$work/apt/cache" -o "Debug::NoLocking=1"
  -o "APT::Sandbox::User=root" -o "Acquire::Languages=none")
echo "qt-windows.sh: qt6-base $host_version from $mirror $suite into $prefix" >&2
apt-get "${apt_opts[@]}" -q update >&2
(cd "$work" && apt-get "${apt_opts[@]}" -q --download-only source "qt6-base=$host_version" >&2)
dsc=$(ls "$work"/qt6-base_*.dsc)
dpkg-source --require-valid-signature --require-strong-checksums -x "$dsc" "$work/src" >&2

# A toolchain of the build's own: Qt's DLLs link the MinGW runtime as DLLs too.
cat >"$work/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $triple-gcc-posix)
set(CMAKE_CXX_COMPILER $triple-g++-posix)
set(CMAKE_RC_COMPILER $triple-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triple)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
stage=$work/qt-windows-$upstream-$hash
cmake -G Ninja -S "$work/src" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
  -DCMAKE_INSTALL_PREFIX="$stage" "${options[@]}" >"$work/configure.log" 2>&1 || {
  tail -60 "$work/configure.log" >&2
  exit 1
}
cmake --build "$work/build" -j "$jobs" >&2
cmake --install "$work/build" >/dev/null
# What the zip needs beside the DLLs: Qt's licence texts and its Russian translations
# (Debian's, the same version's: the source package holds none).
mkdir -p "$stage/licenses"
cp "$work"/src/LICENSES/*.txt "$stage/licenses/"
printf '%s\n' "$host_version" "${options[@]}" >"$stage/kvadrel-build.txt"
echo "$(($(date +%s) - started)) s with -j$jobs" >>"$stage/kvadrel-build.txt"
mv -T "$stage" "$prefix"
echo "$prefix"
