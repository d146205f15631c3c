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

test: build
	ctest --preset default -j $(JOBS)

bench: build
	scripts/run-bench

clean:
	rm -rf build
