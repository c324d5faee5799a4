#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every source the build
# compiles (the programs, the tools and the tests), several files at once, and
# shows only what it finds; any finding fails the run.
#   [TIDY_JOBS=N] [CLANG_TIDY=clang-tidy-14] tools/tidy.sh [BUILD_DIR]
# BUILD_DIR (default build) must be configured: its compile_commands.json
# lists the sources and how each is compiled.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tidy=${CLANG_TIDY:-clang-tidy}
jobs=${TIDY_JOBS:-$(nproc 2>/dev/null || echo 2)}
database="$build/compile_commands.json"
command -v "$tidy" >/dev/null || { echo "tidy: $tidy not found (apt-get install clang-tidy)" >&2; exit 1; }
[ -f "$database" ] || { echo "tidy: no $database; configure $build with cmake first" >&2; exit 1; }

mapfile -t files < <(grep -o '"file": *"[^"]*"' "$database" | sed 's/^"file": *"//; s/"$//' | sort -u)
[ ${#files[@]} -gt 0 ] || { echo "tidy: $database lists no sources" >&2; exit 1; }

# One file: silent when clean; otherwise its findings in one piece, without
# clang-tidy's count of the warnings it suppressed in library headers.
tidy_one() {
  local log
  log=$("$TIDY_BINARY" -p "$TIDY_BUILD" --quiet "$1" 2>&1) && return 0
  printf '%s\n' "$log" | grep -v '^[0-9]* warnings\? \(and [0-9]* errors\? \)\?generated\.$' || true
  return 1
}
export -f tidy_one
export TIDY_BINARY="$tidy" TIDY_BUILD="$build"
if ! printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P "$jobs" bash -c 'tidy_one "$1"' _; then
  echo "tidy: findings above (checks in .clang-tidy)" >&2
  exit 1
fi
echo "tidy: ${#files[@]} sources clean"
