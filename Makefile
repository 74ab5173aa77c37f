# The two commands of the README: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test check-format check-shuffled run clean fuzz

all: build

deps:
	@bash scripts/install_deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -Wno-dev >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The tests, then the sources' formatting against .clang-format.
test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	@bash scripts/check_format.sh

check-format:
	@bash scripts/check_format.sh

# Every test program as one whole process, in order and shuffled; not part of
# `make test`, which runs each test in a process of its own.
check-shuffled: build
	@JOBS=$(JOBS) bash scripts/check_shuffled.sh $(BUILD_DIR)

# The demo content is packed beside a copy of the game: packages and INI files
# are found from the executable's own folder.
DEMO_DIR = $(BUILD_DIR)/demo

# The demo's pictures and font are written by the project's own writers: the
# packaged ones into a copy of the source tree before it is packed, the loose
# ones beside the game.
DEMO_SOURCE = $(BUILD_DIR)/demo-source

# With a display the player stays in the room after the tour; headless, the
# tour ends the game by itself.
DEMO_STAY ?= $(if $(DISPLAY)$(WAYLAND_DISPLAY),1,0)

# Headless, SDL's silent audio driver takes the sound mix, so the demo's
# sounds run their course without a sound card; the caller's SDL_AUDIODRIVER
# stands. Without a card and without this the game goes on silent.
DEMO_AUDIO ?= $(or $(SDL_AUDIODRIVER),$(if $(DISPLAY)$(WAYLAND_DISPLAY),,dummy))

run: build
	@rm -rf $(DEMO_DIR) $(DEMO_SOURCE)
	@cp -r demo $(DEMO_SOURCE)
	@$(BUILD_DIR)/bin/demo-texture-tool package $(DEMO_SOURCE)/0/000
	@$(BUILD_DIR)/bin/pack-content $(DEMO_SOURCE) $(DEMO_DIR)
	@$(BUILD_DIR)/bin/shader-package-tool $(DEMO_DIR) >/dev/null
	@$(BUILD_DIR)/bin/demo-texture-tool loose $(DEMO_DIR)
	@cp demo/game.ini demo/console.ini demo/sf_surface.ini $(BUILD_DIR)/bin/game $(DEMO_DIR)/
	@cd $(DEMO_DIR) && DEMO_STAY=$(DEMO_STAY) $(if $(DEMO_AUDIO),SDL_AUDIODRIVER=$(DEMO_AUDIO)) ./game

# The libFuzzer targets of tests/fuzz, built with clang in build-fuzz and run
# a few seconds each (FUZZ_SECONDS); not part of `make test`.
fuzz: deps
	@JOBS=$(JOBS) bash scripts/fuzz.sh

clean:
	@rm -rf $(BUILD_DIR)/CMakeFiles $(BUILD_DIR)/bin $(BUILD_DIR)/lib $(BUILD_DIR)/CMakeCache.txt
