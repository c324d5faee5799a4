#!/usr/bin/env bash
# Fuzzes every reader of outside input for a bounded time (libFuzzer with
# AddressSanitizer and UndefinedBehaviorSanitizer, built with clang).
#   [FUZZ_JOBS=N] tools/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# Each target starts from its seed corpus in tests/fuzz/corpus/<target>; new
# inputs it finds are kept in build-fuzz/corpus/<target>, crashes in
# build-fuzz/crashes/. A crash is a failure: copy the input into the seed corpus
# once it is fixed, so the ordinary test run replays it. FUZZ_JOBS targets run
# at once, each in its own process (default 1).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] ||
  targets=(records text_files number terminal ledger second_bank addon_list mail installer_config drop_file)
jobs=${FUZZ_JOBS:-1}
command -v clang++ >/dev/null || { echo "fuzzing needs clang (apt-get install clang)" >&2; exit 1; }
CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBARTERHOLD_FUZZ=ON \
  -DBARTERHOLD_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}" >/dev/null
mkdir -p build-fuzz/crashes

# Fuzzes one target; its report goes to build-fuzz/fuzz_<target>.report.
fuzz_one() {
  local t=$1 report="build-fuzz/fuzz_$1.report"
  mkdir -p "build-fuzz/corpus/$t"
  echo "== fuzz_$t for ${seconds}s" >"$report"
  local rc=0
  build-fuzz/tests/fuzz/fuzz_"$t" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="build-fuzz/crashes/$t-" "build-fuzz/corpus/$t" "tests/fuzz/corpus/$t" \
    2>"build-fuzz/fuzz_$t.log" || rc=1
  [ $rc -eq 0 ] || echo "fuzz_$t FOUND A CRASH: see build-fuzz/fuzz_$t.log and build-fuzz/crashes/" >>"$report"
  grep -E '^stat::number_of_executed_units|^stat::new_units_added' "build-fuzz/fuzz_$t.log" >>"$report" || true
  return $rc
}

status=0
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  fuzz_one "$t" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
for t in "${targets[@]}"; do cat "build-fuzz/fuzz_$t.report"; done
[ $status -eq 0 ] || echo "fuzzing FOUND A CRASH" >&2
exit $status
