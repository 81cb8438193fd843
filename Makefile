# make test: set up, build and pass the whole suite.  make run: set up, build and start TessalVorn.
# make sanitize: the suite under ASan and UBSan.  make clang: the tree built with clang into build-clang.
# make tidy: clang-tidy over src/.  make fuzz / make fuzz-ci: every fuzz program for 60 s / 20 s.
# make install: build and install into PREFIX (~/.local unless given; DESTDIR is honoured).
# make uninstall: remove what the last install put there.  make deb: the Debian package, in $(BUILD).
# WERROR=ON turns warnings into errors (CI does).
BUILD ?= build
JOBS  ?= $(shell nproc 2>/dev/null || echo 4)
WERROR ?= OFF
CMAKE_FLAGS ?=
CLANGXX ?= clang++-14
FUZZ_SECONDS ?= 60
PREFIX ?= $(HOME)/.local

.PHONY: all setup configure build test run bench sanitize clang tidy fuzz fuzz-ci fuzz-build clean install \
        uninstall deb

all: build

setup:
	@./scripts/setup-debian

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DTESSAL_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

run: build
	@$(BUILD)/tessalvorn

bench: build
	@for b in $(BUILD)/bench_*; do echo "== $$b"; $$b; done

sanitize:
	@$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DTESSAL_SANITIZE=ON -DBUILD_SHARED_LIBS=ON -DCMAKE_BUILD_TYPE=Debug"

clang:
	@$(MAKE) build BUILD=build-clang CMAKE_FLAGS="-DCMAKE_CXX_COMPILER=$(CLANGXX)"

# clang-tidy needs the generated moc and ui headers, so it runs over a configured and built tree.
tidy: clang
	@./scripts/tidy build-clang

fuzz-build:
	@$(MAKE) configure BUILD=build-fuzz CMAKE_FLAGS="-DCMAKE_CXX_COMPILER=$(CLANGXX) -DTESSAL_FUZZ=ON"
	@cmake --build build-fuzz -j $(JOBS) --target fuzzers

fuzz: fuzz-build
	@./scripts/fuzz build-fuzz $(FUZZ_SECONDS)

fuzz-ci:
	@$(MAKE) fuzz FUZZ_SECONDS=20

# The desktop entry names the installed program by its full path, so the prefix is configured first.
install:
	@$(MAKE) build CMAKE_FLAGS="$(CMAKE_FLAGS) -DCMAKE_INSTALL_PREFIX=$(PREFIX)"
	@./scripts/install-tree install $(BUILD)

uninstall:
	@./scripts/install-tree uninstall $(BUILD)

deb:
	@$(MAKE) build CMAKE_FLAGS="$(CMAKE_FLAGS) -DCMAKE_INSTALL_PREFIX=/usr"
	@cd $(BUILD) && cpack -G DEB

clean:
	@rm -rf $(BUILD) build-asan build-clang build-fuzz
