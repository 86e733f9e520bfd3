# The two everyday commands: `make run` starts the window, `make test` runs every test.
# Both install the Debian packages that are missing first: `make run` only what
# building and running the programs needs, `make test` also what the tests need.
#
# Both use the same build folder. `make run` configures it without the tests, so
# that none of the tests' packages is needed; `make test` turns them back on, and
# what is already built stays built.

PRESET ?= default
BUILD_DIR := build/$(PRESET)

.PHONY: all deps test-deps configure configure-tests build build-tests test run demo \
        sanitize crash-check release windows-package bench lint clean

all: build

deps:
	./scripts/install-deps

test-deps:
	./scripts/install-deps --test

# The libraries and the programs.
configure: deps
	cmake --preset $(PRESET) -DCORVANE_BUILD_TESTS=OFF

build: configure
	cmake --build --preset $(PRESET)

# The same and the tests.
configure-tests: test-deps
	cmake --preset $(PRESET) -DCORVANE_BUILD_TESTS=ON

build-tests: configure-tests
	cmake --build --preset $(PRESET)

test: build-tests
	ctest --preset $(PRESET)

# The window on this computer's default data root (pass --storage-root DIR to the
# program itself for another one).
run: configure
	cmake --build --preset $(PRESET) --target corvane-recovery
	$(BUILD_DIR)/src/gui/corvane-recovery

# The window on a made-up data root written into a fresh temporary folder
# (tests/gui/demo_data_main.cc, which writes its stores with the LevelDB library).
demo: configure-tests
	cmake --build --preset $(PRESET) --target corvane-recovery corvane-demo-data
	@root=$$($(BUILD_DIR)/tests/gui/corvane-demo-data "$$(mktemp -d)") && \
	  echo "Demo data root: $$root" && \
	  $(BUILD_DIR)/src/gui/corvane-recovery --storage-root "$$root"

sanitize:
	$(MAKE) test PRESET=sanitize

# Kills every write transaction at hundreds of points and checks what each kill
# leaves behind (minutes; not part of `make test`).
crash-check: build-tests
	ctest --preset crash-consistency

# The libraries and programs as a packager builds them, at Release with warnings
# as errors (its own folder, build/release; no tests).
release: deps
	cmake --preset release
	cmake --build --preset release

# The two command lines for Windows in a ZIP with README-Windows.txt
# (build/windows-package/corvane-recovery-*-windows-x64.zip), cross-built with
# MinGW-w64 and the SQLite and utf8proc that scripts/windows-deps builds from
# Debian's source packages.
windows-package: test-deps
	./scripts/windows-deps build/windows-deps
	cmake -S tests/windows_cross -B build/windows-package -G Ninja \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake \
	  -DCORVANE_WINDOWS_DEPS=$(CURDIR)/build/windows-deps
	cmake --build build/windows-package --target programs
	cd build/windows-package && cpack -G ZIP

# The layout of every C++ file and the static checks over src/ (.clang-format,
# .clang-tidy).
lint: configure-tests
	./scripts/install-deps --lint
	./scripts/lint $(BUILD_DIR)

bench:
	./scripts/install-deps --bench
	cmake --preset bench
	cmake --build --preset bench
	@for b in build/bench/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build
