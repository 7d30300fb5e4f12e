# The two commands of the README: `make run` and `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
PACKAGE_BUILD ?= build-package
JOBS       ?= $(shell nproc)
FILES      ?=

.PHONY: all deps configure build run test gui bench test-asan format format-check lint clean package

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run-main-job.sh $(BUILD) $(FILES)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The Debian package: the programs alone, without the test suite, in a Release build of
# its own: $(PACKAGE_BUILD)/quillmarsh_<version>_<arch>.deb
package: deps
	@cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DQM_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	@cd $(PACKAGE_BUILD) && cpack -G DEB

gui: build
	@$(BUILD)/quillmarsh

bench: deps
	@cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DQM_BUILD_BENCH=ON -DQM_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS)
	@bash scripts/run-benchmarks.sh $(BENCH_BUILD)

test-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQM_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

format:
	@find src tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

format-check: deps
	@find src tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format --dry-run -Werror

# The naming rules of .clang-tidy over src/ (LINT_DIRS="src tests" for the tests too).
LINT_DIRS ?= src
lint: configure
	@JOBS=$(JOBS) bash scripts/lint.sh $(BUILD) $(LINT_DIRS)

clean:
	@rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(PACKAGE_BUILD)
