#!/usr/bin/env bash
# Builds the program as needed, then writes a picture of every screen of the
# page in both colour schemes, 1280 x 800, as build/shots/SCREEN-SCHEME.png,
# taken from the real program (headless) in Debian's Chromium.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh" --target torvanel --target fake_relay_host >&2
out="$root/build/shots"
rm -rf "$out"
mkdir -p "$out"
TORVANEL_EXE="$root/build/torvanel" TORVANEL_FAKE_RELAY_HOST="$root/build/tests/fake_relay_host" node "$root/tests/page/shots.mjs" "$out"
# the monthly screen's two faces with the sample installed
TORVANEL_EXE="$root/build/torvanel" node "$root/tests/page/shots_getsuji.mjs" "$out"
