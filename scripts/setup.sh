#!/usr/bin/env bash
# Installs the Debian packages the program builds and runs with; with
# --tests also those the tests use and the page tests' npm package.
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libsqlite3-dev libssl-dev libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev
  libbrotli-dev libsodium-dev libspdlog-dev libfmt-dev zlib1g-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  # what the window needs at run time beyond the libraries: Japanese type,
  # the web view's software rendering, the toolkit's icons and schemas
  fonts-noto-cjk libgl1-mesa-dri adwaita-icon-theme gsettings-desktop-schemas shared-mime-info
  ca-certificates
)
tests=false
[ "${1:-}" = "--tests" ] && tests=true
if $tests; then
  packages+=(
    python3 sqlite3 libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth dbus-daemon dbus-x11 x11-utils xdotool openbox trayer libglib2.0-bin curl iproute2
    chromium
    # the update tests make their keys and signatures with the real tool
    minisign
    # the install test checks the menu entry and the catalogue entry with the real validators
    desktop-file-utils appstream
  )
  # The page tests run on node; the machine may bring its own.
  command -v node > /dev/null || packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  # What each package recommends is left out: what the program and the
  # tests need at run time is named above.
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

$tests || exit 0
# The browser tests' one npm package, pinned by the lock file.
root="$(cd "$(dirname "$0")/.." && pwd)"
page="$root/tests/page"
if [ ! -d "$page/node_modules/playwright-core" ] || [ "$page/package-lock.json" -nt "$page/node_modules" ]; then
  (cd "$page" && npm ci --no-audit --no-fund --loglevel=error)
fi
