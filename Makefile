# The two commands of the README: `make run` and `make test`. Both install whatever
# Debian packages are missing first, so a fresh machine needs nothing else.

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 20

# Build tools, Qt 6 and its Russian standard texts, the X client library through which
# the window asks the window manager for its frame, the test frameworks, clang for the
# fuzzers, clang-format for the format check, fonts with Cyrillic (the system's face, and
# the free faces that stand in for the design's: DejaVu Sans Condensed, Liberation Sans
# and Serif), the X server, window manager, monitor layout and window tools of the
# end-to-end suite and the XTest library it sends its input through (from Python, by
# ctypes, so any interpreter will do), the other window managers some of its sessions run
# under (metacity, xfwm4, fluxbox, icewm, twm), the private session bus, accessibility
# bus and Python bindings its screen-reader session plays through, Debian's tools that
# build the package and check it (and its desktop entry and AppStream metainfo), strace,
# with which the suite holds the game's file renames and its writes to the X server back,
# and for the Windows build of the core the MinGW-w64 cross compiler, GoogleTest's
# sources and Wine to run its tests; the screen reader Orca with speech-dispatcher and
# espeak-ng that the blind player's session is judged by (the session captures the
# speech; libao's null driver stands in for a sound card).
PACKAGES := cmake make g++ pkg-config \
	qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev libx11-dev libxcb1-dev \
	libxdamage-dev libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev clang-format \
	fonts-dejavu-core fonts-dejavu-extra fonts-liberation2 python3 xvfb xauth x11-utils \
	x11-xserver-utils xdotool libxtst6 wmctrl openbox metacity xfwm4 fluxbox icewm twm \
	imagemagick \
	dbus-daemon at-spi2-core python3-pyatspi \
	orca speech-dispatcher speech-dispatcher-audio-plugins espeak-ng libao4 \
	debhelper dpkg-dev fakeroot lintian desktop-file-utils appstream strace \
	mingw-w64 g++-mingw-w64-x86-64-posix googletest wine64 \
	twm fluxbox metacity xfwm4 xfconf icewm

# The game's window on a Wayland compositor without Xwayland (qt6-wayland, which the
# package recommends), and the desktops the end-to-end suite plays on besides openbox:
# weston, with and without Xwayland, and KWin on X11 with its usual title bars (breeze).
PACKAGES += qt6-wayland weston xwayland kwin-x11 kwin-style-breeze

# The Debian package: version from debian/changelog, architecture of this machine.
DEB_VERSION := $(shell sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p' debian/changelog)
DEB_ARCH := $(shell dpkg --print-architecture)
DEB := dist/kvadrel_$(DEB_VERSION)_$(DEB_ARCH).deb

# The Windows tests run under Wine in a prefix of the build tree's own.
WINE_RUN := cmake/wine-run.sh build-windows/wine-prefix

.PHONY: all deps build run test format-check test-windows test-deb deb bench clean

all: build

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  sudo=""; [ "$$(id -u)" -eq 0 ] || sudo=sudo; \
	  echo "Installing:$$missing"; \
	  $$sudo apt-get update -q && \
	  DEBIAN_FRONTEND=noninteractive $$sudo apt-get install -y -q --no-install-recommends $$missing; \
	fi

# `make test` builds with warnings as errors; `make run` keeps what the build folder has.
test: WERROR := ON

build: deps
	cmake --preset default $(if $(WERROR),-DKVADREL_WERROR=ON)
	cmake --build --preset default -j $(JOBS)

run: build
	./build/kvadrel

# The test presets give every test a time limit; tests that need longer set their own.
test: format-check build
	cmake --preset sanitize -DKVADREL_WERROR=ON
	cmake --build --preset sanitize -j $(JOBS)
	cmake --preset fuzz -DKVADREL_WERROR=ON
	cmake --build --preset fuzz -j $(JOBS)
	sh tests/fuzz/run.sh $(FUZZ_SECONDS) build-fuzz
	ctest --preset sanitize -j $(JOBS)
	ctest --preset default -j $(JOBS) -LE e2e
	ctest --preset default -j $(JOBS) -L e2e
	$(MAKE) --no-print-directory test-windows
	$(MAKE) --no-print-directory test-deb

# The package as a player installs it: lintian, its files, and the game run from its
# unpacked tree mounted read-only.
test-deb: deb
	timeout 600 python3 tests/package/check_deb.py $(DEB) --artifacts build-deb/artifacts

# Built by dpkg-buildpackage in a copy of the tree under build-deb/, which also catches
# what it writes beside the copy; only the package itself lands in dist/.
deb: deps
	rm -rf build-deb
	mkdir -p build-deb/kvadrel-$(DEB_VERSION) dist
	tar -cf - --exclude-vcs --exclude='./build*' --exclude=./dist --exclude='__pycache__' \
	  --exclude='*.ini' . | tar -xf - -C build-deb/kvadrel-$(DEB_VERSION)
	cd build-deb/kvadrel-$(DEB_VERSION) && \
	  DEB_BUILD_OPTIONS="nocheck noautodbgsym parallel=$(JOBS)" dpkg-buildpackage -b -us -uc
	rm -f dist/kvadrel_*.deb
	mv build-deb/kvadrel_$(DEB_VERSION)_$(DEB_ARCH).deb $(DEB)
	@echo "Built $(DEB)"

# The core and its tests cross-built for Windows and run under Wine. The Wine server
# stays up for the run (one start, not one per test) and is ended after it, however
# the run went.
test-windows: deps
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)
	$(WINE_RUN) --start
	rc=0; timeout 900 ctest --preset windows -j $(JOBS) || rc=$$?; \
	$(WINE_RUN) --stop; exit $$rc

# Every C++ file of the project as .clang-format lays it out.
FORMATTED := $(shell find src tests bench -name '*.cpp' -o -name '*.h' | sort)
format-check: deps
	clang-format --dry-run --Werror $(FORMATTED)

bench: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	./build-release/bench/kvadrel_bench
	cmake --build --preset release --target bench_window
	cmake --build --preset release --target bench_startup

clean:
	-$(WINE_RUN) --stop
	rm -rf build build-asan build-fuzz build-release build-windows build-deb dist
