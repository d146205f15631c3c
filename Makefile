# The two commands of the README:
#   make demo   install what is missing, build, run the demo
#   make test   install what is missing, build, run every test
# and make bench for the benchmarks.

JOBS ?= $(shell nproc)

.PHONY: deps build demo test bench clean

deps:
	scripts/install-deps

build: deps
	@test -f build/build.ninja || cmake --preset default
	cmake --build --preset default -j $(JOBS)

demo: build
	scripts/run-demo

# The suite four times: the release build with GCC; the same with clang; the
# same tests built with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer; and the fuzz programs (clang), each for a fixed
# number of inputs.
test: build
	ctest --preset default -j $(JOBS)
	@test -f build-clang/build.ninja || cmake --preset clang
	cmake --build --preset clang -j $(JOBS)
	ctest --preset clang -j $(JOBS)
	@test -f build-asan/build.ninja || cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)
	@test -f build-fuzz/build.ninja || cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	ctest --preset fuzz -j $(JOBS)

bench: build
	scripts/run-bench

clean:
	rm -rf build build-clang build-asan build-fuzz build-install
