# Thin wrapper over CMake. Every target first makes sure the Debian packages are present.
BUILD_RELEASE := build/release
BUILD_TEST    := build/test
JOBS          ?= $(shell nproc)

.PHONY: all deps build run test install bench clean

all: build

deps:
	@./scripts/install-deps.sh

$(BUILD_RELEASE)/build.ninja:
	cmake -S . -B $(BUILD_RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_TESTS=OFF

# The test configuration also compiles the benchmarks (never runs them), so they cannot rot.
# Configured again when this file changes, so an existing build tree picks up new options.
$(BUILD_TEST)/build.ninja: Makefile
	cmake -S . -B $(BUILD_TEST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_SANITIZE=ON \
	  -DQUORVANE_TESTS=ON -DQUORVANE_BENCH=ON

build: deps $(BUILD_RELEASE)/build.ninja
	cmake --build $(BUILD_RELEASE) -j $(JOBS)

run: build
	./$(BUILD_RELEASE)/Quorvane/app/quorvane

test: deps $(BUILD_TEST)/build.ninja
	cmake --build $(BUILD_TEST) -j $(JOBS)
	dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
	  ctest --test-dir $(BUILD_TEST) --output-on-failure -j $(JOBS) --timeout 300

install: build
	cmake --install $(BUILD_RELEASE)

bench: deps
	cmake -S . -B $(BUILD_RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=ON
	cmake --build $(BUILD_RELEASE) -j $(JOBS)
	./bench/run-all.sh $(BUILD_RELEASE)

clean:
	rm -rf build
