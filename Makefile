# The set-up commands of the README. Each installs what is missing and builds first.
BUILD_DIR ?= build
SANITIZE_DIR ?= build-asan
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: run test test-sanitized screenshots

# Only what it runs: the app and the stand-in backend.
run:
	scripts/install-deps
	scripts/build "$(BUILD_DIR)" quillorbit devserver
	scripts/run-app "$(BUILD_DIR)"

test:
	scripts/install-deps
	scripts/build "$(BUILD_DIR)"
	scripts/run-tests "$(BUILD_DIR)"

test-sanitized:
	scripts/install-deps
	scripts/run-sanitized "$(SANITIZE_DIR)"

# The screenshot gallery alone, into $(BUILD_DIR)/screenshots.
screenshots:
	scripts/install-deps
	scripts/build "$(BUILD_DIR)"
	QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" \
	  ctest --test-dir "$(BUILD_DIR)" --output-on-failure -L window -R '^Gallery/'
