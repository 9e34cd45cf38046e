# The two set-up commands of the README. Both install what is missing and build first.
BUILD_DIR ?= build
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: run test

run:
	scripts/install-deps
	scripts/build "$(BUILD_DIR)"
	scripts/run-app "$(BUILD_DIR)"

test:
	scripts/install-deps
	scripts/build "$(BUILD_DIR)"
	scripts/run-tests "$(BUILD_DIR)"
