#!/usr/bin/env bash
# Builds the program alone as needed (not the tests or benchmarks), then starts
# it with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh" --program >&2
exec "$root/build/torvanel" "$@"
