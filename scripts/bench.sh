#!/usr/bin/env bash
# Builds as needed, then runs every benchmark program (not part of the tests),
# each with the arguments given here.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh" >&2
status=0
for bench in "$root"/build/*_bench; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench" "$@" || status=$?
done
exit "$status"
