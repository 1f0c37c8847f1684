#!/usr/bin/env bash
# The desktop shell in a real X server: run under xvfb-run with a session
# bus (dbus-run-session). Argument: the torvanel executable.
set -u
source "$(dirname "$0")/common.sh" "$1"
first=""

window_focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$(window_id)" ]; }
page_answered() { grep -q 'app_version answered' "$TORVANEL_LOG" 2>/dev/null; }
only_autostart_key() {
  local f="$TORVANEL_CONFIG_DIR/credentials.json"
  [ -f "$f" ] && [ "$(grep -c '^  "' "$f")" = 1 ] && grep -q '^  "autostart_initialized": {' "$f"
}
autostart_line() { grep -qxF "Exec=\"$exe\" --hidden" "$XDG_CONFIG_HOME/autostart/torvanel.desktop"; }
second_launch() {  # second_launch [args]: ends with 0 and the window is back (its time is printed, not judged: a loaded machine is slow)
  xdotool windowunmap --sync "$(window_id)"
  local start=$(date +%s%N)
  timeout 60 "$exe" "$@"; local status=$?
  local ms=$(( ($(date +%s%N) - start) / 1000000 ))
  echo "# second launch $* ended with $status after ${ms} ms"
  [ $status = 0 ] && wait_for 30 window_mapped && wait_for 30 window_focused
}

# An XEmbed tray and no tray host on the bus: the indicator falls back to a
# status icon in that tray.
trayer > "$work/trayer.txt" 2>&1 &
tray=$!
"$exe" > "$work/out.txt" 2>&1 &
first=$!
check "a window titled $title is mapped" wait_for 60 window_mapped
check "its page answered app_version through the bridge" wait_for 60 page_answered
check "the database exists" test -f "$TORVANEL_CONFIG_DIR/torvanel.db"
check "credentials.json holds only autostart_initialized" only_autostart_key
check "the autostart file starts the program hidden" autostart_line
check "the configuration folder is private" test "$(stat -c %a "$TORVANEL_CONFIG_DIR")" = 700
check "a second launch hands over and brings the window back" second_launch
check "a second launch with --hidden does the same" second_launch --hidden
check "the first process is still running" kill -0 "$first"

paused_first() {  # a second launch waits for a paused first and hands over once it goes on
  xdotool windowunmap --sync "$(window_id)"
  kill -STOP "$first"
  timeout 90 "$exe" 2> "$work/second.err" & local second=$!
  # It says so after 3 s without an answer; a loaded machine may start it late.
  local said=no waiting=no
  wait_for 60 grep -q '応答を待っています' "$work/second.err" && said=yes
  kill -0 "$second" 2>/dev/null && waiting=yes
  kill -CONT "$first"
  wait "$second"; local status=$?
  echo "# a second launch beside a paused first: said it waits: $said, still waiting then: $waiting, ended with $status"
  [ $said = yes ] && [ $waiting = yes ] && [ $status = 0 ] && wait_for 30 window_mapped
}
check "a second launch waits for a paused first and then hands over" paused_first
kill "$first" 2>/dev/null; wait "$first" 2>/dev/null
check "the run printed no GTK critical" test "$(grep -c CRITICAL "$work/out.txt")" = 0

choice_kept() {  # a credential file that does not read leaves start at login as the user set it (off)
  local cfg="$work/cfg-unreadable" log="$work/unreadable.log" text='{"autostart_initialized": '
  mkdir -p "$cfg" && chmod 700 "$cfg" && printf '%s' "$text" > "$cfg/credentials.json"
  rm -f "$XDG_CONFIG_HOME/autostart/torvanel.desktop"
  TORVANEL_CONFIG_DIR="$cfg" TORVANEL_LOG="$log" "$exe" > "$work/unreadable.out" 2>&1 & local started=$!
  # the start-up step has run by the time the page answers
  wait_for 60 grep -q 'app_version answered' "$log"; local answered=$?
  kill "$started" 2>/dev/null; wait "$started" 2>/dev/null
  [ $answered = 0 ] && [ ! -e "$XDG_CONFIG_HOME/autostart/torvanel.desktop" ] &&
    [ "$(cat "$cfg/credentials.json")" = "$text" ] &&
    grep -qF '鍵ファイルを読めないため、ログイン時の起動は変えません' "$log"
}
check "a credential file that does not read leaves start at login off" choice_kept
kill "$tray" 2>/dev/null; wait "$tray" 2>/dev/null

held_by_headless() {  # a desktop start on a folder that a headless program holds ends with 101
  "$exe" --headless --port 0 > "$work/headless.out" 2>&1 & local headless=$!
  wait_for 30 grep -q serving "$work/headless.out"
  timeout 60 "$exe" > "$work/refused.out" 2>&1; local status=$?
  kill "$headless"; wait "$headless"
  echo "# a desktop start beside a headless one ended with $status: $(cat "$work/refused.out")"
  [ $status = 101 ] && grep -qF "設定フォルダ $TORVANEL_CONFIG_DIR は起動中の torvanel が使っています" "$work/refused.out" &&
    ! window_mapped
}
check "a desktop start on a folder a headless program holds ends with 101" held_by_headless
finish
