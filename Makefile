# The set-up commands of the README. Each installs what is missing and builds first.
BUILD_DIR ?= build
SANITIZE_DIR ?= build-asan
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: run test test-sanitized

run:
	scripts/install-deps
	scripts/build "$(BUILD_DIR)"
	scripts/run-app "$(BUILD_DIR)"

test:
	scripts/install-deps
	scripts/build "$(BUILD_DIR)"
	scripts/run-tests "$(BUILD_DIR)"

test-sanitized:
	scripts/install-deps
	scripts/run-sanitized "$(SANITIZE_DIR)"
