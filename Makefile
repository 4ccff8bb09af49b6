# The two set-up commands: `make run` and `make test`.
BUILD ?= build
SANDBOX := $(BUILD)/sandbox

.PHONY: run test deps build

deps:
	@./tools/install-deps.sh

build: deps
	@cmake --preset default -B $(BUILD) >/dev/null
	@cmake --build $(BUILD)

test: build
	@dbus-run-session -- env QT_QPA_PLATFORM=offscreen ctest --test-dir $(BUILD) --output-on-failure -j2 --timeout 600

run: build
	@./tools/run-sample.sh $(BUILD)
