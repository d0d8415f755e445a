# SPDX-License-Identifier: MIT
# The two commands of the README: `make run` and `make test`. Both install whatever
# Debian packages are missing first, so a fresh machine needs nothing else.

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 20

# Two lists of Debian packages. RUN_PACKAGES: what building and running the game needs,
# all that `make run` installs: build tools, Qt 6 and its Russian standard texts, the X
# client library through which the window asks the window manager for its frame, and the
# fonts the windows ask for (the system's face DejaVu Sans, and the free faces that stand
# in for the design's: DejaVu Sans Condensed, Liberation Sans and Serif).
RUN_PACKAGES := cmake make g++ pkg-config \
	qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev libx11-dev libxcb1-dev \
	fonts-dejavu-core fonts-dejavu-extra fonts-liberation2

# TEST_PACKAGES: what `make test` (and `make deb`, `make bench`) needs besides: the test
# and benchmark frameworks, the X damage extension's library the start-up benchmark
# watches the first paint with, clang for the fuzzers, clang-format and clang-tidy for the
# format and tidy checks; the X server, window manager, monitor layout and window tools of
# the end-to-end suite and the XTest library it sends its input through (from Python, by
# ctypes, so any interpreter will do), the other window managers some of its sessions run
# under (metacity, xfwm4 with its settings store, fluxbox, icewm, twm, i3); the private
# session bus, accessibility bus and Python bindings its screen-reader session plays
# through, and the screen reader Orca with speech-dispatcher and espeak-ng that the blind
# player's session is judged by (the session captures the speech; libao's null driver
# stands in for a sound card); Debian's tools that build the package and check it (its
# desktop entry, AppStream metainfo and manual page) and run its autopkgtest; strace,
# with which the suite holds the game's file renames and its writes to the X server back;
# valgrind, whose callgrind counts the start-up benchmark's instructions to the first
# picture; and for the Windows build the MinGW-w64 cross compiler, GoogleTest's sources
# and Wine to run its tests, and xclip, through which the sessions of kvadrel.exe under
# Wine read what a message box copies. Qt for Windows is built from Debian's qt6-base
# source (cmake/qt-windows.sh) with Ninja; apt checks the archive's signature with
# debian-archive-keyring, dpkg-source the uploader's with debian-keyring.
TEST_PACKAGES := libgtest-dev libgmock-dev libbenchmark-dev libxdamage-dev clang libclang-rt-14-dev \
	clang-format clang-tidy \
	python3 xvfb xauth x11-utils x11-xserver-utils xdotool libxtst6 wmctrl openbox imagemagick \
	metacity xfwm4 xfconf fluxbox icewm twm i3-wm \
	dbus-daemon at-spi2-core python3-pyatspi \
	orca speech-dispatcher speech-dispatcher-audio-plugins espeak-ng libao4 \
	debhelper dpkg-dev fakeroot lintian desktop-file-utils appstream man-db mandoc autopkgtest \
	strace valgrind \
	mingw-w64 g++-mingw-w64-x86-64-posix googletest wine64 \
	ninja-build debian-archive-keyring debian-keyring xclip

# The game's window on a Wayland compositor without Xwayland (qt6-wayland, which the
# package recommends), and the desktops the end-to-end suite plays on besides openbox:
# weston, with and without Xwayland, and KWin on X11 with its usual title bars (breeze).
TEST_PACKAGES += qt6-wayland weston xwayland kwin-x11 kwin-style-breeze
# mutter, the compositing window manager under which clicks on the overlay the screen still
# shows are checked (beside metacity's compositor).
TEST_PACKAGES += mutter

PACKAGES := $(RUN_PACKAGES) $(TEST_PACKAGES)

# DEB_PACKAGES: what `make deb` installs, besides the build needs that debian/control
# names (cmake/apt-install.sh --build-dep): Debian's tools that build a package, and git,
# whose tracked files the source package is made of.
DEB_PACKAGES := build-essential dpkg-dev debhelper fakeroot git xz-utils

# CHECK_PACKAGES: what `make check` needs besides RUN_PACKAGES: GoogleTest, clang-format,
# and the interpreter the build lists the end-to-end sessions with (it runs none).
CHECK_PACKAGES := libgtest-dev libgmock-dev clang-format python3

# The Debian package: version from debian/changelog (upstream-revision), architecture of
# this machine.
DEB_VERSION := $(shell sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p' debian/changelog)
DEB_UPSTREAM := $(shell echo '$(DEB_VERSION)' | sed 's/-[^-]*$$//')
DEB_ARCH := $(shell dpkg --print-architecture)
DEB := dist/kvadrel_$(DEB_VERSION)_$(DEB_ARCH).deb
# As a buildd builds it, tests on; `make deb DEB_BUILD_OPTIONS=nocheck` leaves them out.
DEB_BUILD_OPTIONS ?=

# The Windows tests run under Wine in a prefix of the build tree's own.
WINE_RUN := cmake/wine-run.sh build-windows/wine-prefix
WINE_RUN_GAME := cmake/wine-run.sh build-windows-game/wine-prefix
# Qt for Windows, built once per machine into a cache outside the clone.
QT_WINDOWS = $(shell sh cmake/apt-install.sh $(PACKAGES) >&2 && bash cmake/qt-windows.sh $(JOBS))
WINDOWS_ZIP := dist/kvadrel-1.0.0.0-windows-x86_64.zip

.PHONY: all deps deps-test deps-deb game build run test test-linux tidy tidy-windows license-check format-check \
	test-windows test-deb deb install-deb bench clean check test-fresh windows windows-game

all: build

# Installs what is missing (with sudo when not root), waiting for the package manager's
# lock where another apt is at work.
deps:
	sh cmake/apt-install.sh $(RUN_PACKAGES)

deps-test:
	sh cmake/apt-install.sh $(PACKAGES)

# `make test` builds with warnings as errors; `make run` keeps what the build folder has.
test: WERROR := ON

# The game alone: without GoogleTest and Google Benchmark installed the build folder has
# no tests and no benchmarks; `make test` turns them on.
game: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS) --target kvadrel

run: game
	./build/kvadrel

build: deps-test
	cmake --preset default -DKVADREL_TESTS=ON -DKVADREL_BENCH=ON $(if $(WERROR),-DKVADREL_WERROR=ON)
	cmake --build --preset default -j $(JOBS)

# Every test carries its own time limit (its TIMEOUT property; see cmake/KvadrelTest.cmake).
# clang-tidy reads the default build's compile commands, so once that build is done it
# runs beside the Linux suites in the idle scheduling class (cmake/beside.sh), taking the
# processors they leave idle: a link, the one-core fuzzer, and the end-to-end sessions,
# which wait on the X server and the window managers most of the time and leave about
# half of two processors unused. Its report follows theirs.
test: format-check license-check build
	sh cmake/beside.sh "$(TIDY)" $(MAKE) --no-print-directory test-linux
	$(MAKE) --no-print-directory test-windows
	$(MAKE) --no-print-directory test-deb

# The Linux suites of `make test`, after its default build: the sanitizer and fuzz builds,
# the fuzzers, the sanitized tests, then the default build's tests and end-to-end sessions.
test-linux:
	cmake --preset sanitize -DKVADREL_WERROR=ON
	cmake --build --preset sanitize -j $(JOBS)
	cmake --preset fuzz -DKVADREL_WERROR=ON
	cmake --build --preset fuzz -j $(JOBS)
	sh tests/fuzz/run.sh $(FUZZ_SECONDS) build-fuzz
	ctest --preset sanitize -j $(JOBS)
	ctest --preset default -j $(JOBS) -LE e2e
	ctest --preset default -j $(JOBS) -L e2e

# The package as a player installs it: lintian on the source and binary packages, its
# files, and the game run from its unpacked tree mounted read-only; then its autopkgtest
# (debian/tests) against the built package, on this machine (the null runner).
test-deb: deps-test deb
	timeout 600 python3 tests/package/check_deb.py $(DEB) --artifacts build-deb/artifacts
	timeout 600 autopkgtest --output-dir build-deb/autopkgtest $(DEB) dist/kvadrel_$(DEB_VERSION).dsc -- null

deps-deb:
	sh cmake/apt-install.sh $(DEB_PACKAGES)
	sh cmake/apt-install.sh --build-dep .

# Built by dpkg-buildpackage under build-deb/ from git's tracked files alone (their work
# tree's state, committed or not; nothing untracked): the upstream tarball from all but
# debian/, which dpkg-source packs beside it (3.0 (quilt)). dpkg-buildpackage writes the
# source package (.dsc, .orig.tar.xz, .debian.tar.xz) and the binary one, with the
# .buildinfo and the .changes that lists them, beside the tree; all go to dist/ together.
deb: deps-deb
	rm -rf build-deb
	mkdir -p build-deb dist
	tree=$$(git stash create) && tree=$${tree:-HEAD} && \
	  git archive --prefix=kvadrel-$(DEB_UPSTREAM)/ $$tree -- . ':(exclude)debian' | \
	  xz -6 > build-deb/kvadrel_$(DEB_UPSTREAM).orig.tar.xz && \
	  tar -xJf build-deb/kvadrel_$(DEB_UPSTREAM).orig.tar.xz -C build-deb && \
	  git archive $$tree debian | tar -xf - -C build-deb/kvadrel-$(DEB_UPSTREAM)
	cd build-deb/kvadrel-$(DEB_UPSTREAM) && \
	  DEB_BUILD_OPTIONS="$(strip $(DEB_BUILD_OPTIONS) noautodbgsym parallel=$(JOBS))" dpkg-buildpackage -us -uc
	rm -f dist/kvadrel_*
	mv build-deb/kvadrel_$(DEB_UPSTREAM)* dist/
	@echo "Built $(DEB)"

# The package installed with apt, as root or through sudo.
install-deb: deb
	sh cmake/apt-install.sh --deb $(DEB)

# The core and its tests cross-built for Windows and run under Wine; then the whole game,
# its widget tests and its sessions, the zip's included. The Wine server
# stays up for the run (one start, not one per test) and is ended after it, however
# the run went.
test-windows: deps-test windows
	cmake --preset windows -DKVADREL_WERROR=ON
	cmake --build --preset windows -j $(JOBS)
	$(WINE_RUN) --start
	rc=0; timeout 900 ctest --preset windows -j $(JOBS) || rc=$$?; \
	$(WINE_RUN) --stop; exit $$rc
	$(TIDY_WINDOWS)
	$(WINE_RUN_GAME) --start
	rc=0; timeout 900 ctest --preset windows-game -j $(JOBS) || rc=$$?; \
	$(WINE_RUN_GAME) --stop; exit $$rc

# The whole game for Windows, against Qt for Windows, with its widget tests.
windows-game: deps-test
	cmake --preset windows-game -DKVADREL_QT_PREFIX="$(QT_WINDOWS)" -DKVADREL_WERROR=ON
	cmake --build --preset windows-game -j $(JOBS)

# What a Windows player downloads: $(WINDOWS_ZIP).
windows: windows-game
	cmake --build --preset windows-game --target windows_zip

# clang-tidy with the checks of .clang-tidy over every hand-written source the default
# build compiles (cmake/tidy.py: not the generated moc and uic files; each file within
# 300 s, the whole within 30 minutes). All of them take about 25 CPU minutes, the test
# programs two thirds of it, so `make test` tidies the program's own code and the tests'
# shared helpers (TIDY_FOLDERS below); `make tidy` tidies everything.
TIDY_FOLDERS ?= src tests bench
test: TIDY_FOLDERS := src tests/support
TIDY = timeout 1800 python3 cmake/tidy.py build $(JOBS) $(TIDY_FOLDERS)
tidy: build
	$(TIDY)
# The Windows front end, which no Linux build compiles, from the Windows game's commands.
TIDY_WINDOWS = timeout 600 python3 cmake/tidy.py build-windows-game $(JOBS) src/app/windows
tidy-windows: windows-game
	$(TIDY_WINDOWS)

# Every source file names its licence (cmake/check-spdx.sh).
license-check:
	sh cmake/check-spdx.sh

# Every C++ file of the project as .clang-format lays it out.
FORMATTED := $(shell find src tests bench -name '*.cpp' -o -name '*.h' | sort)
format-check: deps-test
	clang-format --dry-run --Werror $(FORMATTED)

bench: deps-test
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	./build-release/bench/kvadrel_bench
	cmake --build --preset release --target bench_window
	cmake --build --preset release --target bench_startup

# The quick round before a commit: the format check, the default build with warnings as
# errors, and its tests without the end-to-end sessions (no X server, window manager,
# screen reader or Wine needed).
check:
	sh cmake/apt-install.sh $(RUN_PACKAGES) $(CHECK_PACKAGES)
	clang-format --dry-run --Werror $(FORMATTED)
	cmake --preset default -DKVADREL_TESTS=ON -DKVADREL_WERROR=ON
	cmake --build --preset default -j $(JOBS)
	ctest --preset default -j $(JOBS) -LE e2e

# The README's promise on a really fresh machine: a minimal Debian 12 (debootstrap
# --variant=minbase from the archive apt uses here) with make and this tree's tracked
# files, where `make run` must show the window and `make test` pass (cmake/test-fresh.sh;
# as root, and long: see the script). Not part of `make test`.
FRESH_TARGETS ?= run test
test-fresh:
	sh cmake/apt-install.sh debootstrap xvfb xauth x11-utils xdotool imagemagick
	JOBS=$(JOBS) sh cmake/test-fresh.sh build-fresh $(FRESH_TARGETS)

clean:
	-$(WINE_RUN) --stop
	-$(WINE_RUN_GAME) --stop
	rm -rf build build-asan build-fuzz build-release build-windows build-windows-game build-deb dist
