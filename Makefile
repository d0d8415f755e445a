# The two commands of the README: `make run` and `make test`. Both install whatever
# Debian packages are missing first, so a fresh machine needs nothing else.

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 20

# Build tools, Qt 6 and its Russian standard texts, the test frameworks, clang for the
# fuzzers, clang-format for the format check, a font with Cyrillic, and the X server,
# window manager and input tools the end-to-end suite drives the game with.
PACKAGES := cmake make g++ pkg-config \
	qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev libx11-dev libxdamage-dev \
	libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev clang-format \
	fonts-dejavu-core python3 xvfb xauth x11-utils xdotool wmctrl openbox imagemagick

.PHONY: all deps build run test format-check bench clean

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
	ctest --preset default -j $(JOBS)

# Every C++ file of the project as .clang-format lays it out.
FORMATTED := $(shell find src tests bench -name '*.cpp' -o -name '*.h' | sort)
format-check: deps
	clang-format --dry-run --Werror $(FORMATTED)

bench: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	./build-release/bench/kvadrel_bench
	./build-release/bench/kvadrel_bench_window
	cmake --build --preset release --target bench_startup

clean:
	rm -rf build build-asan build-fuzz build-release
