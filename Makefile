# make run: install what is missing, build the program alone, start Quenlit.
# make test: install what is missing (test tools included), build everything, run every test.
# make package: build the program and its Debian package (build/quenlit_<version>_amd64.deb).
# make fuzz: each fuzz target for FUZZ_SECONDS under ASan and UBSan (clang).
# make check-windows: cross-build Quenlit for Windows and check it under Wine (docs/windows.md).
# make package-windows: the Windows zip and installer (build-mingw/package/); prints their paths last.
# SKIP_DEPS=1 skips the package installation (systems without apt-get).
BUILD ?= build
JOBS ?= 2
FUZZ_SECONDS ?= 60

.PHONY: all deps deps-test configure build run test bench package test-asan test-tsan fuzz check-windows package-windows clean

all: build

deps:
	@[ -n "$(SKIP_DEPS)" ] || bash scripts/install-deps.sh

deps-test:
	@[ -n "$(SKIP_DEPS)" ] || bash scripts/install-deps.sh --test

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD) -j$(JOBS)

run: configure
	cmake --build $(BUILD) -j$(JOBS) --target quenlit
	./$(BUILD)/quenlit

test: deps-test build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

package: configure
	cmake --build $(BUILD) -j$(JOBS) --target quenlit
	cd $(BUILD) && cpack -G DEB

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps-test
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENLIT_SANITIZE="address;undefined" -DQUENLIT_BENCH=OFF
	cmake --build build-asan -j$(JOBS)
	cd build-asan && ctest --output-on-failure -j$(JOBS)

# The concurrency tests under ThreadSanitizer.
test-tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENLIT_SANITIZE=thread -DQUENLIT_BENCH=OFF
	cmake --build build-tsan -j$(JOBS) --target quenlit_core_tests
	cd build-tsan && ctest --output-on-failure -L concurrency

# The libFuzzer targets, built with clang in a tree of their own; fails on a finding.
fuzz: deps-test
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUENLIT_SANITIZE="address;undefined" -DQUENLIT_FUZZ=ON -DBUILD_TESTING=OFF -DQUENLIT_BENCH=OFF
	cmake --build build-fuzz -j$(JOBS) --target number_fuzz settings_fuzz
	bash scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS)

# Quenlit cross-built for Windows with MinGW-w64 and checked under Wine.
check-windows:
	JOBS=$(JOBS) bash scripts/check-windows.sh

# The Windows download: a zip of the program folder and an NSIS installer.
package-windows:
	@JOBS=$(JOBS) bash scripts/check-windows.sh --package

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz build-mingw build-mingw-core
