# make run: install what is missing, build, start Quenlit.
# make test: install what is missing, build, run every test.
BUILD ?= build
JOBS ?= 2

.PHONY: all deps configure build run test bench test-asan test-tsan clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD) -j$(JOBS)

run: build
	./$(BUILD)/quenlit

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENLIT_SANITIZE="address;undefined" -DQUENLIT_BENCH=OFF
	cmake --build build-asan -j$(JOBS)
	cd build-asan && ctest --output-on-failure -j$(JOBS)

# The concurrency tests under ThreadSanitizer.
test-tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENLIT_SANITIZE=thread -DQUENLIT_BENCH=OFF
	cmake --build build-tsan -j$(JOBS) --target quenlit_core_tests
	cd build-tsan && ctest --output-on-failure -L concurrency

clean:
	rm -rf $(BUILD) build-asan build-tsan
