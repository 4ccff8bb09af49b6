# SPDX-License-Identifier: GPL-3.0-or-later
# The two set-up commands: `make run` and `make test`.
# Beside them: `make sanitize` (the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer), `make release` (the Release build CI makes) and
# `make builds` (Release and Debug with GCC and with Clang), `make tsan` (the
# unzip, DOS layer and copy tests under ThreadSanitizer), `make tidy` (clang-tidy's
# naming checks over src/ and progman/).
BUILD ?= build
SANDBOX := $(BUILD)/sandbox
BUILD_PRESETS := release debug clang-release clang-debug

.PHONY: run test deps test-deps build configure sanitize tsan tidy release builds $(BUILD_PRESETS)

deps:
	@./tools/install-deps.sh

test-deps:
	@./tools/install-deps.sh test

configure:
	@cmake --preset default -B $(BUILD) >/dev/null

build: deps configure
	@cmake --build $(BUILD)

# The suite runs on a session bus of its own configuration (no system service
# folder: a vokprogman installed on the machine is never started by it).
test: test-deps configure
	@cmake --build $(BUILD)
	@dbus-run-session --config-file=tests/support/session-bus.conf -- env QT_QPA_PLATFORM=offscreen ctest --test-dir $(BUILD) --output-on-failure -j2 --timeout 600

run: build
	@./tools/run-sample.sh $(BUILD)

# Each in its own folder, build-<preset>; warnings are not errors there.
$(BUILD_PRESETS): test-deps
	@cmake --preset $@ >/dev/null
	@cmake --build --preset $@

builds: $(BUILD_PRESETS)

# A finding of either sanitizer ends the process that met it. Every process of
# the run writes its reports below $(SANITIZER_REPORTS), also those whose exit
# code no test reads (VokProgMan, started by the bus): any report fails the run.
SANITIZER_REPORTS := $(CURDIR)/build-sanitize/sanitizer-reports
sanitize: test-deps
	@cmake --preset sanitize >/dev/null
	@cmake --build --preset sanitize
	@rm -rf $(SANITIZER_REPORTS) && mkdir -p $(SANITIZER_REPORTS)
	@export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:log_path=$(SANITIZER_REPORTS)/asan \
	        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=$(SANITIZER_REPORTS)/ubsan \
	        LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitize/lsan.supp:print_suppressions=0; \
	  dbus-run-session --config-file=tests/support/session-bus.conf -- env QT_QPA_PLATFORM=offscreen ctest --preset sanitize -j2; code=$$?; \
	  for report in $(SANITIZER_REPORTS)/*; do \
	    [ -e "$$report" ] && { echo "== $$report"; cat "$$report"; code=1; }; \
	  done; \
	  exit $$code

# The unzip control's tests (archive members are inflated ahead on worker
# threads), the DOS layer's (files are copied ahead on worker threads) and the
# copy pass's, which does both, under ThreadSanitizer in build-tsan. A race
# report ends the test that met it and fails the run.
TSAN_TESTS := test_platform_unzip test_platform_dos test_copy
tsan: test-deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan
	@export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1; \
	  code=0; \
	  for test in $(TSAN_TESTS); do \
	    echo "== $$test"; \
	    dbus-run-session --config-file=tests/support/session-bus.conf -- env QT_QPA_PLATFORM=offscreen build-tsan/$$test --gtest_brief=1 || code=1; \
	  done; \
	  exit $$code

# clang-tidy (.clang-tidy: the naming checks) over every source of src/ and
# progman/ as build/compile_commands.json compiles it, with their headers; any
# finding fails. The build comes first: Qt's generated sources must exist.
TIDY_SOURCES = $(CURDIR)/(src|progman)/.*\.cpp$$
tidy: configure
	@cmake --build $(BUILD)
	@run-clang-tidy-14 -clang-tidy-binary clang-tidy-14 -p $(BUILD) -j4 -quiet \
	  -header-filter='$(CURDIR)/(src|progman)/' '$(TIDY_SOURCES)' > $(BUILD)/tidy.log 2>&1; \
	  code=$$?; grep -E 'warning:|error:' -A3 $(BUILD)/tidy.log; \
	  [ $$code -eq 0 ] && echo "clang-tidy: clean" || { echo "clang-tidy: findings (all of them in $(BUILD)/tidy.log)"; exit 1; }
