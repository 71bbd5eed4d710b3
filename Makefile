# Thin wrapper over CMake: everything builds into build/, the programs into build/bin/.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
# The build runs make again inside CMake's tree; its "Entering directory" lines say nothing.
MAKEFLAGS += --no-print-directory

.PHONY: all configure build dos test test-slow demo bench font-preview install uninstall package clean

all: build

configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# RECVIEW.COM, RECTEXT.COM and RECLIST.COM into $(BUILD)/dos/, with bcc (dos/).
dos: configure
	cmake --build $(BUILD) -j $(JOBS) --target dos

# The quick suite; the tests labelled slow run in CI (.ci/run) or by make test-slow.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE slow

test-slow: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L slow

demo: build
	sh samples/demo.sh $(BUILD)

bench: build
	sh bench/run.sh $(BUILD)

font-preview: configure
	cmake --build $(BUILD) -j $(JOBS) --target font-preview

install: build
	cmake --install $(BUILD) --prefix "$(PREFIX)"

# Removes what the last install from this build put in place (its install_manifest.txt).
uninstall:
	cmake --build $(BUILD) --target uninstall

# The Debian package, $(BUILD)/velmorak-tools_VERSION_ARCH.deb.
package: build
	cmake --build $(BUILD) --target package

clean:
	rm -rf $(BUILD)
