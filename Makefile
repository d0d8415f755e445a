# The two commands of the README: `make run` and `make test`. Both install whatever
# Debian packages are missing first, so a fresh machine needs nothing else.

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 20

# Build tools, Qt 6 and its Russian standard texts, the test frameworks, clang for the
# fuzzers, a font with Cyrillic, the X server, window manager and input tools the
# end-to-end suite drives the game with, and for the Windows build of the core the
# MinGW-w64 cross compiler, GoogleTest's sources and Wine to run its tests.
PACKAGES := cmake make g++ pkg-config \
	qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev libx11-dev libxdamage-dev \
	libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev \
	fonts-dejavu-core python3 xvfb xauth x11-utils xdotool wmctrl openbox imagemagick \
	mingw-w64 g++-mingw-w64-x86-64-posix googletest wine64

# The Windows tests run under Wine in a prefix of the build tree's own.
WINE_RUN := cmake/wine-run.sh build-windows/wine-prefix

.PHONY: all deps build run test test-windows bench clean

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

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

run: build
	./build/kvadrel

test: build
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	sh tests/fuzz/run.sh $(FUZZ_SECONDS) build-fuzz
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)
	ctest --test-dir build --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory test-windows

# The core and its tests cross-built for Windows and run under Wine. The Wine server
# stays up for the run (one start, not one per test) and is ended after it, however
# the run went.
test-windows: deps
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)
	$(WINE_RUN) --start
	rc=0; timeout 900 ctest --preset windows -j $(JOBS) || rc=$$?; \
	$(WINE_RUN) --stop; exit $$rc

bench: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	./build-release/bench/kvadrel_bench
	./build-release/bench/kvadrel_bench_window
	cmake --build --preset release --target bench_startup

clean:
	-$(WINE_RUN) --stop
	rm -rf build build-asan build-fuzz build-release build-windows
