#!/usr/bin/env bash
# Builds as needed, then starts the program with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh" >&2
exec "$root/build/torvanel" "$@"
