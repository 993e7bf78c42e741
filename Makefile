# make test    : install what is missing, configure, build, run every test.
# make install : stage the installation (program, icons, help, installation values) in PREFIX,
#                by default inside the build folder, so no root is needed.
# make run     : install, then start the program (offline).
# make package : the Debian package (corvalaquorell_<version>_<arch>.deb) in the build folder,
#                for /usr; install it with apt install ./build/corvalaquorell_*.deb.
BUILD  ?= build
JOBS   ?= $(shell nproc)
# Most tests spend their time waiting on timers and the line, so twice as many run as there are cores.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
PREFIX ?= $(abspath $(BUILD))/stage

.PHONY: all deps configure build test install run package clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS) $(CTEST_ARGS)

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX) >/dev/null

run: install
	@$(PREFIX)/bin/corvalaquorell $(ARGS)

package: build
	@cd $(BUILD) && cpack -G DEB

clean:
	rm -rf build build-*
