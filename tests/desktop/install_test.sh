#!/usr/bin/env bash
# The install for one user into a home of its own, in a real X server: the
# menu entry and the catalogue entry through the real validators, the program
# started from the entry's Exec line with its window's class, the start at
# login pointed at the installed program, the update guard at its place, and
# an uninstall that leaves the configuration folder as it was. Run under
# xvfb-run; arguments: the torvanel executable and the build folder.
set -u
source "$(dirname "$0")/common.sh" "$1"
build="$(readlink -f "$2")"
root="$(cd "$(dirname "$0")/../.." && pwd)"
data="$XDG_DATA_HOME"
installed="$data/torvanel/torvanel"
entry="$data/applications/com.kavo.torvanel.desktop"
start_at_login="$XDG_CONFIG_HOME/autostart/torvanel.desktop"
run_install() { TORVANEL_BUILD_DIR="$build" bash "$root/scripts/install.sh" "$@" > "$work/install.txt" 2>&1; }
# The start at login as a copy started from the build folder writes it.
mkdir -p "$(dirname "$start_at_login")"
printf '[Desktop Entry]\nType=Application\nName=torvanel\nExec="%s" --hidden\nTerminal=false\n' "$exe" > "$start_at_login"

check "the install ends with 0" run_install
check "the executable is in a folder named torvanel" test -x "$installed"
check "~/.local/bin/torvanel links to it" test "$(readlink "$HOME/.local/bin/torvanel")" = "$installed"
check "desktop-file-validate prints nothing for the entry" test -z "$(desktop-file-validate "$entry" 2>&1)"
check "appstreamcli validates the metainfo strictly" \
  appstreamcli validate --no-net --strict "$data/metainfo/com.kavo.torvanel.metainfo.xml"
entry_key() { sed -n "s/^$1=//p" "$entry"; }
check "the entry's name, icon and window class" test "$(entry_key Name)|$(entry_key Icon)|$(entry_key StartupWMClass)" = \
  "$title|com.kavo.torvanel|com.kavo.torvanel"
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }'; }
icons_at_sizes() {
  for n in 16 24 32 48 64 128; do
    [ "$(png_size "$data/icons/hicolor/${n}x${n}/apps/com.kavo.torvanel.png")" = "${n}x${n}" ] || return 1
  done
}
check "PNG icons at 16 to 128 px in the hicolor theme" icons_at_sizes
check "the start at login now starts the installed program, hidden" \
  grep -qxF "Exec=\"$installed\" --hidden" "$start_at_login"

# The Exec line as a desktop starts it: its one argument, unquoted.
exec_line="$(entry_key Exec)"
from_entry="$(printf '%s' "$exec_line" | sed 's/^"\(.*\)"$/\1/')"
check "the entry's Exec is the installed executable" test "$from_entry" = "$installed"
"$from_entry" > "$work/out.txt" 2>&1 &
program=$!
check "a window titled $title is mapped" wait_for 60 window_mapped
wm_class() { xprop -id "$(window_id)" WM_CLASS 2>/dev/null; }
show_class() { echo "# $(wm_class)"; }
check "both parts of its WM_CLASS are com.kavo.torvanel" \
  test "$(wm_class)" = 'WM_CLASS(STRING) = "com.kavo.torvanel", "com.kavo.torvanel"'
show_class
kill "$program" 2>/dev/null; wait "$program" 2>/dev/null

# The update check of the installed program gets past the guard to the
# update address (nothing answers there); the build folder's copy does not.
update_check_of() {  # update_check_of EXECUTABLE: the command's reply
  local cfg="$work/cfg-update" out="$work/update.out"
  rm -rf "$cfg" && mkdir -p "$cfg" && chmod 700 "$cfg"
  TORVANEL_CONFIG_DIR="$cfg" TORVANEL_UPDATE_ENDPOINT="http://127.0.0.1:9/latest.json" \
    "$1" --headless --port 0 > "$out" 2>&1 & local pid=$!
  wait_for 60 grep -q 'serving http' "$out"
  local address token
  address="$(sed -n 's|.*serving \(http://127.0.0.1:[0-9]*\)/?token=.*|\1|p' "$out" | head -1)"
  token="$(sed -n 's|.*?token=\([A-Za-z0-9_-]*\).*|\1|p' "$out" | head -1)"
  curl -s -X POST -H "X-Torvanel-Token: $token" -H "Origin: $address" -H 'Content-Type: application/json' \
    --data '{}' "$address/ipc/update_check"
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
}
refused_for_place() { update_check_of "$1" | grep -q 'torvanel フォルダの中からだけ通します'; }
past_the_guard() {  # the check ran and failed only at the unanswered address
  local reply
  reply="$(update_check_of "$1")"
  echo "# update_check of the installed program: $reply"
  grep -q '"available":false' <<< "$reply" && ! grep -q 'だけ通します' <<< "$reply"
}
check "the build folder's copy is refused for its place" refused_for_place "$exe"
check "the installed program is not refused for its place" past_the_guard "$installed"

listing() { (cd "$TORVANEL_CONFIG_DIR" && find . -printf '%p %s %T@\n' | sort); }
before="$(listing)"
check "the uninstall ends with 0" run_install --uninstall
check "the configuration folder is as it was" test "$before" = "$(listing)"
nothing_left() {
  [ ! -e "$data/torvanel" ] && [ ! -e "$HOME/.local/bin/torvanel" ] && [ ! -e "$entry" ] &&
    [ ! -e "$data/metainfo/com.kavo.torvanel.metainfo.xml" ] && [ ! -e "$start_at_login" ] &&
    [ -z "$(find "$data/icons" -name 'com.kavo.torvanel.png' 2>/dev/null)" ]
}
check "the executable, link, entries, icons and start at login are gone" nothing_left
finish
