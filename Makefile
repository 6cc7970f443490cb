# Front door. `make` only builds; run, test, bench, deb and fuzz first install missing packages.
JOBS ?= $(shell nproc)
BUILD := build
TEST_BUILD := build-test
FUZZ_BUILD := build-fuzz
WIN_BUILD := build-win
WEB_BUILD := build-web
WEB_PORT ?= 8000
FUZZ_SECONDS ?= 60

.PHONY: all build run test fresh-test bench bench-web deb fuzz windows web serve-web deps format clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target vortane vortane-render vortane-icons

run: deps
	$(MAKE) build
	./$(BUILD)/vortane

# Tests build apart, with AddressSanitizer and UndefinedBehaviorSanitizer, warnings as errors.
# The Windows tests (label windows) cross-build the program into $(WIN_BUILD) and run it under
# Wine; the web page's tests (label web) build the page into $(WEB_BUILD) and run it in
# chromium. VORTANE_TARGET_TESTS=0 leaves both out, for a quicker run while working.
VORTANE_TARGET_TESTS ?= 1
target_tests := $(filter-out 0 OFF off no,$(VORTANE_TARGET_TESTS))
test:
	./scripts/deps.sh --test $(if $(target_tests),--windows --web)
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVORTANE_SANITIZE=ON -DVORTANE_WERROR=ON \
	      -DBUILD_TESTING=ON -DVORTANE_TARGET_TESTS=$(if $(target_tests),ON,OFF) >/dev/null
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

# `make test` in a minimal Debian 12 root made fresh from this machine's apt sources, on a
# clean clone of HEAD: what a new user's machine meets. Needs root.
fresh-test:
	./scripts/fresh-test.sh build-fresh

# The present benchmark runs the intro on virtual X displays: it needs the test tools too.
bench:
	./scripts/deps.sh --test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DVORTANE_BENCH=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	./scripts/bench.sh $(BUILD)

# The Debian package: build/vortane_<version>_<arch>.deb, checked with lintian.
deb:
	./scripts/deps.sh --deb
	JOBS=$(JOBS) ./scripts/deb.sh $(BUILD)
	lintian --fail-on error --info $(BUILD)/vortane_*.deb

# The music library's load and mix under libFuzzer, for FUZZ_SECONDS; findings are kept as
# regression cases that `make test` replays.
fuzz:
	./scripts/deps.sh --fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DVORTANE_SANITIZE=ON -DVORTANE_FUZZ=ON >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_bassmod fuzz_bassmod_seeds
	./scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Windows: build-win/vortane.exe and build-win/vortane-<version>-win64.zip, cross-built with
# mingw-w64 against SDL2 and libxmp built once from Debian's sources (docs/windows.md).
windows:
	./scripts/deps.sh --windows
	JOBS=$(JOBS) ./scripts/windows.sh $(WIN_BUILD)

# The intro as a web page: a static site in $(WEB_BUILD)/site (index.html, vortane.js,
# vortane.wasm), built with Debian's emscripten; serve-web shows it on 127.0.0.1:$(WEB_PORT).
web:
	./scripts/deps.sh --web
	JOBS=$(JOBS) ./scripts/web.sh $(WEB_BUILD)

serve-web: web
	node tests/web/browser/server.js $(WEB_BUILD)/site $(WEB_PORT)

# The page's figures (docs/web.md): sizes, click to picture, ticks/s, time per tick in chromium
# against the native tick.
bench-web:
	./scripts/deps.sh --test --web
	JOBS=$(JOBS) ./scripts/web-bench.sh $(WEB_BUILD) $(BUILD)

deps:
	./scripts/deps.sh

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(FUZZ_BUILD) $(WIN_BUILD) $(WEB_BUILD) build-fresh
