#!/usr/bin/env bash
# Configures (once) and builds into build/: everything, or the targets named
# as `--target NAME` arguments.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
if [ ! -f "$root/build/build.ninja" ]; then
  cmake -S "$root" -B "$root/build" -G Ninja
fi
cmake --build "$root/build" "$@"
