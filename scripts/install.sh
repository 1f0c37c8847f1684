#!/usr/bin/env bash
# Installs the program for the current user, as a desktop program:
#   install.sh              builds as run.sh does, then installs
#   install.sh --uninstall  removes what the install put there
# The install writes only under the user's home and never asks for sudo (the
# build before it may install missing Debian packages, as the set-up does).
# What goes where (DATA is $XDG_DATA_HOME when absolute, else ~/.local/share):
#   DATA/torvanel/torvanel                    the executable; its folder's name is the
#                                             one the updater accepts, and the updater
#                                             writes its download beside it
#   ~/.local/bin/torvanel                     a link to it
#   DATA/applications/com.kavo.torvanel.desktop, DATA/metainfo/com.kavo.torvanel.metainfo.xml
#   DATA/icons/hicolor/<n>x<n>/apps/com.kavo.torvanel.png
# A start at login that exists (CONFIG/autostart/torvanel.desktop, CONFIG being
# $XDG_CONFIG_HOME when absolute, else ~/.config) is pointed at the installed
# executable, its arguments kept. The configuration folder and its data stay.
# TORVANEL_BUILD_DIR=FOLDER installs what was built there, without building.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
app_id=com.kavo.torvanel

xdg_folder() {  # xdg_folder VALUE DEFAULT: the value when absolute, else the default
  case "${1:-}" in /*) printf '%s' "$1" ;; *) printf '%s' "$2" ;; esac
}
: "${HOME:?HOME is not set}"
data_home="$(xdg_folder "${XDG_DATA_HOME:-}" "$HOME/.local/share")"
config_home="$(xdg_folder "${XDG_CONFIG_HOME:-}" "$HOME/.config")"
install_dir="$data_home/torvanel"
exe="$install_dir/torvanel"
link="$HOME/.local/bin/torvanel"
entry="$data_home/applications/$app_id.desktop"
metainfo="$data_home/metainfo/$app_id.metainfo.xml"
icons="$data_home/icons/hicolor"
autostart="$config_home/autostart/torvanel.desktop"
icon_sizes=(16 24 32 48 64 128)

# A path as the first argument of a desktop entry's Exec value, the way the
# program writes its start at login: in double quotes, with the Exec escapes
# and then the value's own escape of the backslash.
exec_path() {
  local s="$1"
  s="${s//\\/\\\\}"; s="${s//\"/\\\"}"; s="${s//\`/\\\`}"; s="${s//\$/\\\$}"; s="${s//%/%%}"
  s="\"$s\""
  printf '%s' "${s//\\/\\\\}"
}

# The Exec value's arguments after the first (with their leading space), or
# nothing. Inside quotes a '"' ends the argument unless the backslashes before
# it (doubled once by the value's escapes) escape it.
exec_rest() {
  EXEC_VALUE="$1" awk 'BEGIN {
    v = ENVIRON["EXEC_VALUE"]; n = length(v)
    if (substr(v, 1, 1) == "\"") {
      for (i = 2; i <= n; i++) {
        c = substr(v, i, 1)
        if (c == "\\") { run++; continue }
        if (c == "\"" && run % 4 == 0) break
        run = 0
      }
      printf "%s", substr(v, i + 1)
    } else {
      i = index(v, " ")
      if (i > 0) printf "%s", substr(v, i)
    }
  }'
}

autostart_exec() { sed -n 's/^Exec=//p' "$autostart" | head -1; }

uninstall() {
  if [ -f "$autostart" ]; then
    local value quoted
    value="$(autostart_exec)"
    quoted="$(exec_path "$exe")"
    case "$value" in "$quoted" | "$quoted "*) rm -f "$autostart" ;; esac
  fi
  if [ -L "$link" ] && [ "$(readlink "$link")" = "$exe" ]; then rm -f "$link"; fi
  rm -f "$entry" "$metainfo"
  for n in "${icon_sizes[@]}"; do
    rm -f "$icons/${n}x${n}/apps/$app_id.png"
    rmdir "$icons/${n}x${n}/apps" "$icons/${n}x${n}" 2> /dev/null || true
  done
  # The theme's cache goes with the last icon in it, else it is made again.
  if [ -f "$icons/icon-theme.cache" ]; then
    if [ -z "$(find "$icons" -mindepth 2 -type f -print -quit)" ]; then rm -f "$icons/icon-theme.cache"
    elif command -v gtk-update-icon-cache > /dev/null; then gtk-update-icon-cache -q -t -f "$icons" || true; fi
  fi
  rm -rf "$install_dir"
  echo "install: removed the program from $install_dir (the configuration folder and its data stay)"
}

if [ "${1:-}" = "--uninstall" ]; then
  uninstall
  exit 0
fi
[ $# -eq 0 ] || { echo "usage: install.sh [--uninstall]" >&2; exit 2; }

build="${TORVANEL_BUILD_DIR:-}"
if [ -z "$build" ]; then
  "$root/scripts/build.sh" --program icon_sizes >&2
  build="$root/build"
fi

# The executable is put in place by a rename, so a running copy keeps its own.
mkdir -p "$install_dir"
cp "$build/torvanel" "$exe.installing"
chmod 755 "$exe.installing"
mv -f "$exe.installing" "$exe"
mkdir -p "$(dirname "$link")"
ln -sfn "$exe" "$link"

mkdir -p "$(dirname "$entry")" "$(dirname "$metainfo")"
quoted="$(exec_path "$exe")"
template="$(< "$root/packaging/linux/$app_id.desktop.in")"
printf '%s\n' "${template//@EXEC@/"$quoted"}" > "$entry"
cp "$build/packaging/$app_id.metainfo.xml" "$metainfo"
"$build/icon_sizes" "$root/ui/img/kavo.png" "$icons" "$app_id"
command -v gtk-update-icon-cache > /dev/null && gtk-update-icon-cache -q -t -f "$icons" || true

if [ -f "$autostart" ]; then
  rest="$(exec_rest "$(autostart_exec)")"
  new="Exec=$quoted$rest"
  EXEC_LINE="$new" awk '/^Exec=/ && !done { print ENVIRON["EXEC_LINE"]; done = 1; next } { print }' \
    "$autostart" > "$autostart.installing"
  mv -f "$autostart.installing" "$autostart"
fi
echo "install: $exe (menu entry $entry; run it as torvanel from $(dirname "$link"))"
