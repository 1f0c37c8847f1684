#!/usr/bin/env bash
# Builds as needed, then runs every test: the whole suite, then the unit tests
# once more under AddressSanitizer and UndefinedBehaviorSanitizer. At the end
# it prints the time of each part, so a change that slows one shows.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
parts=()
timed() {  # timed NAME COMMAND...: runs it and notes its time under NAME
  local name="$1" started=$SECONDS
  shift
  "$@"
  parts+=("$(printf '%-16s %4d s' "$name" $((SECONDS - started)))")
}
report() {
  [ ${#parts[@]} -gt 0 ] || return 0
  echo "test.sh: the time of each part"
  printf '  %s\n' "${parts[@]}"
}
trap report EXIT
suite() { (cd "$root/build" && ctest --output-on-failure -j "$(nproc)" "$@"); }
timed "first build" "$root/scripts/build.sh"
timed "tests" suite -LE '^(page|desktop)$'
timed "page tests" suite -L '^page$'
timed "desktop tests" suite -L '^desktop$'
timed "sanitized build" "$root/scripts/test_sanitized.sh" --build
timed "sanitized tests" "$root/scripts/test_sanitized.sh" --run
