#!/usr/bin/env bash
# Builds BARTER, makes a fresh demo board in ./demo and enters it as the first
# character in a local session, the way the game would start the module.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/ensure-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target BARTER bhdemo >/dev/null
rm -rf demo
build/bhdemo new demo >/dev/null
exec build/bhdemo visit demo "${1:-0}" "${2:-1}"
