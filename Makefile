# The two everyday commands: `make run` starts the window, `make test` runs every test.
# Both install the Debian packages that are missing first.

PRESET ?= default
BUILD_DIR := build/$(PRESET)

.PHONY: all deps configure build test run demo sanitize crash-check bench clean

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

# The window on a made-up data root written into a fresh temporary folder
# (tests/gui/demo_data_main.cc), so every step can be tried without real data.
demo: configure
	cmake --build --preset $(PRESET) --target corvane-recovery corvane-demo-data
	@root=$$($(BUILD_DIR)/tests/gui/corvane-demo-data "$$(mktemp -d)") && \
	  echo "Demo data root: $$root" && \
	  $(BUILD_DIR)/src/gui/corvane-recovery --storage-root "$$root"

sanitize:
	$(MAKE) test PRESET=sanitize

# Kills every write transaction at hundreds of points and checks what each kill
# leaves behind (minutes; not part of `make test`).
crash-check: build
	ctest --preset crash-consistency

bench: deps
	cmake --preset bench
	cmake --build --preset bench
	@for b in build/bench/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build
