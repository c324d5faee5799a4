#!/usr/bin/env bash
# Builds everything and runs all tests: the normal build and clang-tidy's checks
# over its sources, then the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/ensure-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
# Most end-to-end tests spend their time in the designed pauses of the door
# (a second after a hang-up, a second and a half after a missing node file),
# so more of them run at once than there are cores.
testJobs=$(( jobs < 4 ? 4 : jobs ))

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest -j"$testJobs" --output-on-failure --timeout 300)
tools/tidy.sh build

if [ "${BARTERHOLD_SKIP_SANITIZERS:-0}" != 1 ]; then
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DBARTERHOLD_SANITIZE=address,undefined \
    -DBARTERHOLD_BENCHMARKS=OFF >/dev/null
  cmake --build build-asan -j"$jobs"
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest -j"$testJobs" --output-on-failure --timeout 300)
fi
