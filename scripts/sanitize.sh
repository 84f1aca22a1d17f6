#!/usr/bin/env bash
# The checked build: the logic libraries, their unit tests and the fuzz
# targets, built with clang and the address and undefined-behaviour
# sanitizers into build-sanitize/; runs the tests, then each fuzz target for
# FUZZ_SECONDS (default 20) over its corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
BUILD=${SANITIZE_DIR:-build-sanitize}
if [ ! -f "$BUILD/build.ninja" ]; then
  launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DQELM_SANITIZE=ON "${launcher[@]}"
fi
cmake --build "$BUILD" --parallel "${JOBS:-$(nproc)}"
export ASAN_OPTIONS="detect_leaks=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
(cd "$BUILD" && ctest --output-on-failure --parallel "${JOBS:-$(nproc)}")
SANITIZE_DIR="$BUILD" bash tests/fuzz/run-fuzzers.sh "${FUZZ_SECONDS:-20}"
