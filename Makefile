# make test    : install what is missing, configure, build, run every test.
# make install : stage the installation (program, icons, help, installation values) in PREFIX,
#                by default inside the build folder, so no root is needed.
# make run     : install, then start the program (offline).
# make package : the Debian package (corvalaquorell_<version>_<arch>.deb) in the build folder,
#                for /usr; install it with apt install ./build/corvalaquorell_*.deb.
BUILD  ?= build
JOBS   ?= $(shell nproc)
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
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX) >/dev/null

run: install
	@$(PREFIX)/bin/corvalaquorell $(ARGS)

package: build
	@cd $(BUILD) && cpack -G DEB

clean:
	rm -rf build build-*
