#!/usr/bin/env bash
# Fuzzes every reader of outside input for a bounded time (libFuzzer with
# AddressSanitizer and UndefinedBehaviorSanitizer, built with clang).
#   tools/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# Each target starts from its seed corpus in tests/fuzz/corpus/<target>; new
# inputs it finds are kept in build-fuzz/corpus/<target>, crashes in
# build-fuzz/crashes/. A crash is a failure: copy the input into the seed corpus
# once it is fixed, so the ordinary test run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(records text_files number terminal)
command -v clang++ >/dev/null || { echo "fuzzing needs clang (apt-get install clang)" >&2; exit 1; }
CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBARTERHOLD_FUZZ=ON \
  -DBARTERHOLD_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}" >/dev/null
mkdir -p build-fuzz/crashes
status=0
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t"
  echo "== fuzz_$t for ${seconds}s"
  if ! build-fuzz/tests/fuzz/fuzz_"$t" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="build-fuzz/crashes/$t-" "build-fuzz/corpus/$t" "tests/fuzz/corpus/$t" \
      2>"build-fuzz/fuzz_$t.log"; then
    echo "fuzz_$t FOUND A CRASH: see build-fuzz/fuzz_$t.log and build-fuzz/crashes/" >&2
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^stat::new_units_added' "build-fuzz/fuzz_$t.log" || true
done
exit $status
