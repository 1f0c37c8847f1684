#!/usr/bin/env bash
# Builds the unit tests (and the program they start) with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/, then runs them. The first
# finding ends the test it happened in. --build only builds, --run only runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-asan"
"$root/scripts/setup.sh" --tests
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTORVANEL_SANITIZE=ON -DTORVANEL_BUILD_BENCH=OFF -DTORVANEL_UNITY_BUILD=ON
fi
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
step="${1:-all}"
[ "$step" = --run ] || cmake --build "$build" --target unit_tests fixed_port_tests torvanel torvanel_call
[ "$step" = --build ] || ctest --test-dir "$build" -L '^unit$' --output-on-failure -j "$(nproc)"
