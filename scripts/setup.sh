#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with.
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config python3
  libsqlite3-dev sqlite3 libssl-dev libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev
  libbrotli-dev libsodium-dev libspdlog-dev libfmt-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  xvfb xauth dbus-daemon dbus-x11 x11-utils xdotool openbox
  chromium fonts-noto-cjk
  # the update tests make their keys and signatures with the real tool
  minisign
)
# The page tests run on node; the machine may bring its own.
command -v node > /dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  # With their recommended packages: the web view and the browser need some of
  # them (fonts, GL, schemas) at run time.
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

# The browser tests' one npm package, pinned by the lock file.
root="$(cd "$(dirname "$0")/.." && pwd)"
page="$root/tests/page"
if [ ! -d "$page/node_modules/playwright-core" ] || [ "$page/package-lock.json" -nt "$page/node_modules" ]; then
  (cd "$page" && npm ci --no-audit --no-fund --loglevel=error)
fi
