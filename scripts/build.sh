#!/usr/bin/env bash
# Configures (once) and builds into build/.
#   build.sh --program [TARGET...]
#                        the program alone (and the tools named), with only
#                        what it needs installed
#   build.sh [ARGS...]   everything (tests and benchmarks too), or the targets
#                        named as `--target NAME` arguments
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
if [ "${1:-}" = "--program" ]; then
  "$root/scripts/setup.sh"
  # A fresh folder is configured without the tests, which need packages the
  # program does not; a folder the tests were built in keeps them.
  [ -f "$build/build.ninja" ] ||
    cmake -S "$root" -B "$build" -G Ninja -DTORVANEL_BUILD_TESTS=OFF -DTORVANEL_BUILD_BENCH=OFF -DTORVANEL_UNITY_BUILD=ON > /dev/null
  shift
  exec cmake --build "$build" --target torvanel "$@"
fi
"$root/scripts/setup.sh" --tests
if [ ! -f "$build/build.ninja" ] || grep -q '^TORVANEL_BUILD_TESTS:BOOL=OFF' "$build/CMakeCache.txt"; then
  cmake -S "$root" -B "$build" -G Ninja -DTORVANEL_BUILD_TESTS=ON -DTORVANEL_BUILD_BENCH=ON -DTORVANEL_UNITY_BUILD=ON
fi
cmake --build "$build" "$@"
