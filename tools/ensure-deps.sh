#!/usr/bin/env bash
# Installs what the build needs (cmake, g++, GoogleTest, Google Benchmark,
# clang-tidy) from Debian's packages when it is missing; without root it says
# what to install.
set -euo pipefail
missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
command -v make >/dev/null || missing+=(make)
[ -e /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
[ -e /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
# The checks of .clang-tidy (tools/tidy.sh).
command -v clang-tidy >/dev/null || missing+=(clang-tidy)
# The real-terminal and telnet-client tests.
command -v tmux >/dev/null || missing+=(tmux)
command -v telnet >/dev/null || missing+=(telnet)
# The tests that watch which files a program opens.
command -v strace >/dev/null || missing+=(strace)
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing build dependencies. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
