#!/usr/bin/env bash
# Builds as needed, then runs the benchmarks (not part of the tests).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh" >&2
exec "$root/build/torvanel_bench" "$@"
