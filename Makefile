# The two set-up commands: `make run` and `make test`.
BUILD ?= build
SANDBOX := $(BUILD)/sandbox

.PHONY: run test deps test-deps build configure

deps:
	@./tools/install-deps.sh

test-deps:
	@./tools/install-deps.sh test

configure:
	@cmake --preset default -B $(BUILD) >/dev/null

build: deps configure
	@cmake --build $(BUILD)

test: test-deps configure
	@cmake --build $(BUILD)
	@dbus-run-session -- env QT_QPA_PLATFORM=offscreen ctest --test-dir $(BUILD) --output-on-failure -j2 --timeout 600

run: build
	@./tools/run-sample.sh $(BUILD)
