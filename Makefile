# make test: set up, build and pass the whole suite.  make run: set up, build and start TessalVorn.
BUILD ?= build
JOBS  ?= $(shell nproc 2>/dev/null || echo 4)
CMAKE_FLAGS ?=

.PHONY: all setup configure build test run bench sanitize clean

all: build

setup:
	@./scripts/setup-debian

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

run: build
	@$(BUILD)/tessalvorn

bench: build
	@for b in $(BUILD)/bench_*; do echo "== $$b"; $$b; done

sanitize:
	@$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DTESSAL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"

clean:
	@rm -rf $(BUILD) build-asan
