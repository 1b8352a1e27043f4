# Kadrello: `make run` and `make test` work on a fresh Debian 12 machine.
BUILD      ?= build
ASAN_BUILD ?= build-asan
INSTALL_BUILD ?= build-install
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
# `make install`: where (PREFIX) and under which staging root (DESTDIR).
PREFIX     ?= /usr/local
DESTDIR    ?=

.PHONY: all deps build run test test-cluster test-asan fuzz bench screenshot install deb clean

all: build

# Installs the Debian packages that are missing (list in scripts/debian-packages.txt).
deps:
	@scripts/install-deps.sh

# The build tree is configured for /usr, the prefix of the Debian packages,
# which the tests make from it.
$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr $(CMAKE_ARGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run.sh $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# kadrello-cli as a Slurm job array (docs/cluster/slurm-array.sh) on a
# one-node cluster that the test starts and stops itself (tests/cluster/run.sh).
test-cluster: build
	@scripts/install-deps.sh scripts/debian-packages-cluster.txt
	tests/cluster/run.sh $(BUILD)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKADRELLO_SANITIZE=ON \
	  -DCMAKE_INSTALL_PREFIX=/usr $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# Coverage-guided fuzzing with clang's libFuzzer, ASan and UBSan, FUZZ_SECONDS
# per target (not run by CI). Fails when a target found a fault.
$(FUZZ_BUILD)/CMakeCache.txt:
	@scripts/install-deps.sh scripts/debian-packages-fuzz.txt
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKADRELLO_FUZZ=ON -DKADRELLO_BUILD_GUI=OFF \
	  -DKADRELLO_BUILD_TESTS=OFF $(CMAKE_ARGS)

fuzz: deps $(FUZZ_BUILD)/CMakeCache.txt
	@scripts/install-deps.sh scripts/debian-packages-fuzz.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	tests/fuzz/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: build
	@scripts/install-deps.sh scripts/debian-packages-bench.txt
	@bench/run.sh $(BUILD)

screenshot: build
	@scripts/screenshot.sh $(BUILD)

# The prefix is a setting of the build tree (the library folder and the
# programs' search path for libtavolix follow it), so the install is built in
# a tree of its own, configured for it.
install: deps
	cmake -S . -B $(INSTALL_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_ARGS)
	cmake --build $(INSTALL_BUILD) -j $(JOBS)
	DESTDIR=$(DESTDIR) cmake --install $(INSTALL_BUILD)

# The Debian packages in build/: kadrello-cli (no Qt), kadrello (the window),
# libtavolix0, libtavolix-dev and the -dbgsym packages of those with code
# (cmake/make-debs.sh), with a window
# that leaves updates to the package manager. The Maintainer
# field: MAINTAINER="Name <address>", else DEBFULLNAME and DEBEMAIL, else the
# git identity.
MAINTAINER ?=
deb: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
	  -DKADRELLO_SELF_UPDATE=OFF \
	  $(if $(MAINTAINER),"-DKADRELLO_PACKAGE_MAINTAINER=$(MAINTAINER)") $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)
	cmake/make-debs.sh $(BUILD) $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(INSTALL_BUILD)
