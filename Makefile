# Front door. `make` only builds; run, test, bench, deb and fuzz first install missing packages.
JOBS ?= $(shell nproc)
BUILD := build
TEST_BUILD := build-test
FUZZ_BUILD := build-fuzz
WIN_BUILD := build-win
WEB_BUILD := build-web
LINT_BUILD := build-lint
WEB_PORT ?= 8000
FUZZ_SECONDS ?= 60

.PHONY: all build run test check test-e2e test-windows test-web test-build lint fresh-test bench \
	bench-web deb fuzz windows web serve-web deps format clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target vortane vortane-render vortane-icons

run: deps
	$(MAKE) build
	./$(BUILD)/vortane

# Tests build apart, with AddressSanitizer and UndefinedBehaviorSanitizer, warnings as errors.
# Every test carries one tier label (tests/scripts/test_tiers.sh checks it):
#   unit     no display, sound server, Wine or browser: the units, the assets, the renderer,
#            the scripts, the install                                      make test
#   e2e      the intro on virtual X displays, Wayland, a window manager, sound servers
#                                                                          make test-e2e
#   windows  the Windows program, cross-built into $(WIN_BUILD) and run under Wine
#                                                                          make test-windows
#   web      the web page, built into $(WEB_BUILD) and run in chromium      make test-web
#   package  the Debian package installed and removed (VORTANE_PACKAGE_TEST=1 only)
# `make check` runs them all, installing what each needs.
CTEST := cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)
# The unit tier waits on child processes and short sleeps about as much as it computes: two
# tests a core finish it sooner (76 s against 91 s here, two cores, idle).
UNIT_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))

test-build:
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVORTANE_SANITIZE=ON -DVORTANE_WERROR=ON \
	      -DBUILD_TESTING=ON -DVORTANE_TARGET_TESTS=ON >/dev/null
	cmake --build $(TEST_BUILD) -j $(JOBS)

test:
	./scripts/deps.sh --test
	$(MAKE) test-build
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(UNIT_JOBS) -L '^unit$$'

test-e2e:
	./scripts/deps.sh --test --e2e
	$(MAKE) test-build
	$(CTEST) -L '^e2e$$'

test-windows:
	./scripts/deps.sh --test --windows
	$(MAKE) test-build
	$(CTEST) -L '^windows$$'

test-web:
	./scripts/deps.sh --test --web
	$(MAKE) test-build
	$(CTEST) -L '^web$$'

check:
	./scripts/deps.sh --test --e2e --windows --web $(if $(VORTANE_PACKAGE_TEST),--package)
	$(MAKE) test-build
	$(CTEST)

# clang-format, clang-tidy (on the native build's compile database), shellcheck and flake8.
lint:
	./scripts/deps.sh --lint
	./scripts/lint.sh $(LINT_BUILD)

# `make check` in a minimal Debian 12 root made fresh from this machine's apt sources, on a
# clean clone of HEAD: what a new user's machine meets. Needs root.
fresh-test:
	./scripts/fresh-test.sh build-fresh

# The present benchmark runs the intro on virtual X displays: it needs the test tools too.
bench:
	./scripts/deps.sh --test --e2e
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
	./scripts/deps.sh --test --e2e --web
	JOBS=$(JOBS) ./scripts/web-bench.sh $(WEB_BUILD) $(BUILD)

deps:
	./scripts/deps.sh

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(FUZZ_BUILD) $(WIN_BUILD) $(WEB_BUILD) build-fresh $(LINT_BUILD)
