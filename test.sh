#!/usr/bin/env bash
# Builds the program and runs every test. Each test process that needs X
# starts its own Xvfb (with GLX, Mesa's llvmpipe), so the tests never touch
# the desktop you are working on and never meet each other on one display.
#   ./test.sh              the whole suite
#   ./test.sh --sanitize   the same, built with AddressSanitizer and UBSan
set -euo pipefail
VELUNRA_ROOT="$(cd "$(dirname "$0")" && pwd)"
source "$VELUNRA_ROOT/scripts/setup.sh"
velunra_install "${VELUNRA_PACKAGES[@]}"

build="$VELUNRA_ROOT/build"
opts=()
if [ "${1:-}" = "--sanitize" ]; then
  build="$VELUNRA_ROOT/build-sanitize"
  opts=(-DVELUNRA_SANITIZE=ON -DVELUNRA_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
  # Mesa and Xlib keep allocations for the life of the process, and the
  # test's GL shim is preloaded ahead of the sanitizer runtime.
  export ASAN_OPTIONS="detect_leaks=0:verify_asan_link_order=0:abort_on_error=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi
velunra_build "$build" "${opts[@]}"
cd "$build"
ctest -j "$(nproc)" --output-on-failure --timeout 300
