# The two commands of the README: `make run` and `make test`. Both install whatever
# Debian packages are missing first, so a fresh machine needs nothing else.

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 20

# Build tools, Qt 6 and its Russian standard texts, the test frameworks, clang for the
# fuzzers, fonts with Cyrillic (the system's face, and the free faces that stand in for
# the design's: DejaVu Sans Condensed, Liberation Sans and Serif), and the X server, window
# manager and input tools the end-to-end suite drives the game with.
PACKAGES := cmake make g++ pkg-config \
	qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev libx11-dev libxdamage-dev \
	libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev \
	fonts-dejavu-core fonts-dejavu-extra fonts-liberation2 \
	python3 xvfb xauth x11-utils xdotool wmctrl openbox imagemagick

.PHONY: all deps build run test bench clean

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

bench: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	./build-release/bench/kvadrel_bench
	cmake --build --preset release --target bench_window
	cmake --build --preset release --target bench_startup

clean:
	rm -rf build build-asan build-fuzz build-release
