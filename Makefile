# The two everyday commands: `make run` starts the window, `make test` runs every test.
# Both install the Debian packages that are missing first.

PRESET ?= default
BUILD_DIR := build/$(PRESET)

.PHONY: all deps configure build test run sanitize bench clean

all: build

deps:
	./scripts/install-deps

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET)

test: build
	ctest --preset $(PRESET)

# The window on this computer's default data root (pass --storage-root DIR to the
# program itself for another one).
run: build
	$(BUILD_DIR)/src/gui/corvane-recovery

sanitize:
	$(MAKE) test PRESET=sanitize

bench: deps
	cmake --preset bench
	cmake --build --preset bench
	@for b in build/bench/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build
