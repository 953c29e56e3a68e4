#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

BUILD=${BUILD_DIR:-build-test}
# The build of CMakePresets.json's "sanitize" preset, in BUILD_DIR when given.
cmake --preset sanitize -B "$BUILD"
cmake --build "$BUILD" -j"$(nproc)"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$BUILD"
# Every test program keeps to a private HOME and temporary folder of its own,
# so the programs run side by side, one per core.
ctest --output-on-failure --timeout 1200 -j"$(nproc)"
