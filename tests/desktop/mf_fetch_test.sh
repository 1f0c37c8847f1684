#!/usr/bin/env bash
# The accounting fetches of the desktop shell against the fake service: the
# daily fetch a (scaled) 15 s after start and the tray's "今すぐ取得", each
# with its log line and the tray's text after it. The tray's text is the
# indicator's title, read over the session bus, and its menu is pressed
# there too. Run under xvfb-run with a session bus (dbus-run-session).
# Arguments: the torvanel executable, mf_fake, torvanel_call.
set -u
source "$(dirname "$0")/common.sh" "$1"
fake_exe="$2" call_exe="$3"
program=""

"$fake_exe" > "$work/fake.txt" 2>&1 & fake=$!
wait_for 30 grep -q '^mf_fake: serving ' "$work/fake.txt"
base="$(sed -n 's/^mf_fake: serving //p' "$work/fake.txt")"
export TORVANEL_MF_AUTH_BASE="$base" TORVANEL_MF_API_BASE="$base" TORVANEL_OPENER_LOG="$work/opened.txt"
# 15 s become 7.5 s; the next daily fetch would come 12 hours later.
export TORVANEL_FETCH_TIME_SCALE=2

# The link made as the page makes it: keys saved, then mf_connect with a
# "browser" (curl) that follows the opened address to the loopback callback.
link() {
  "$call_exe" mf_save_credentials '{"clientId":"fake-client","clientSecret":"fake-secret"}' >/dev/null || return 1
  "$call_exe" mf_connect > "$work/connect.txt" 2>&1 & local connect=$!
  wait_for 60 test -s "$work/opened.txt" || return 1
  curl -s -L --retry 20 --retry-connrefused --retry-delay 1 -o /dev/null "$(head -1 "$work/opened.txt")"
  wait "$connect"
  echo "# mf_connect: $(cat "$work/connect.txt")"
  grep -qx 'ok null' "$work/connect.txt"
}
check "mf_connect links the program to the fake service" link

# The running program's connections to the session bus (not every one of
# them answers calls: each call is given 2 s).
bus_names() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.ListNames | grep -o "':[0-9.]*'" | tr -d "'" | while read -r name; do
    local pid=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null | grep -o '[0-9]\+' | tail -1)
    [ "$pid" = "$program" ] && echo "$name"
  done
}
tray_title() {  # prints the indicator's title
  local name out
  for name in $(bus_names); do
    out=$(gdbus call --session --timeout 2 --dest "$name" --object-path /org/ayatana/NotificationItem/main_tray \
      --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Title 2>/dev/null) || continue
    echo "$out" | sed -E "s/^\(<'(.*)'>,\)$/\1/"
    return 0
  done
  return 1
}
press_tray_item() {  # press_tray_item LABEL
  local name layout id
  for name in $(bus_names); do
    layout=$(gdbus call --session --timeout 2 --dest "$name" --object-path /org/ayatana/NotificationItem/main_tray/Menu \
      --method com.canonical.dbusmenu.GetLayout 0 -- -1 '@as []' 2>/dev/null) || continue
    id=$(echo "$layout" | grep -o "<([0-9]*, {'label': <'$1'>" | grep -o '[0-9]\+' | head -1)
    [ -n "$id" ] || return 1
    gdbus call --session --dest "$name" --object-path /org/ayatana/NotificationItem/main_tray/Menu \
      --method com.canonical.dbusmenu.Event "$id" clicked '<0>' 0 >/dev/null
    return 0
  done
  return 1
}
daily_lines() { grep -c 'MF sync ok: rows=4 err=None http=None' "$TORVANEL_LOG" 2>/dev/null; }
# The newest good fetch, as the database holds it (UTC), in local time.
local_fetch_time() {
  local utc=$("$call_exe" mf_status | grep -o '"last_sync_at":"[^"]*"' | cut -d'"' -f4)
  [ -n "$utc" ] && date -d "$utc UTC" '+%Y-%m-%d %H:%M:%S'
}
title_is() { [ "$(tray_title)" = "$1" ]; }

fake_control() { curl -s -X POST -d "${2:-}" "$base/_fake/$1" >/dev/null; }
fetch_asked() { curl -s "$base/_fake/requests" | grep -q '"path":"/api/v3/term_settings"'; }
# The daily fetch's first request is held at the fake until the tray's first
# text has been read, however slowly the desktop comes up.
fake_control script '{"routes":[{"path":"/api/v3/term_settings","hang":true,"times":1}]}'
"$exe" > "$work/out.txt" 2>&1 & program=$!
first_title() {
  wait_for 60 tray_title >/dev/null || return 1
  local seen="$(tray_title)"
  echo "# first title: $seen"
  [ "$seen" = 'トルヴァネル（連携済み・取得はまだ）' ] && [ "$(daily_lines)" = 0 ]
}
check "the tray first says the link is made and nothing fetched yet" first_title
check "the daily fetch starts on its own after the first wait" wait_for 60 fetch_asked
fake_control release
daily_ran_once() { [ "$(daily_lines)" = 1 ]; }
check "the daily fetch runs and logs its outcome" wait_for 60 daily_ran_once
after_fetch() {
  local want="トルヴァネル  最終取得 $(local_fetch_time)"
  wait_for 30 title_is "$want"; local ok=$?
  echo "# title after the fetch: $(tray_title) (wanted: $want, UTC $("$call_exe" mf_status | grep -o '"last_sync_at":"[^"]*"'))"
  return $ok
}
check "then the tray shows the fetch's time in local time" after_fetch
tray_fetch() {
  press_tray_item '今すぐ取得' || return 1
  wait_for 60 grep -q 'tray fetch ok: rows=4 err=None' "$TORVANEL_LOG"
}
check "the tray item 今すぐ取得 fetches once more and logs it" tray_fetch
check "the tray's text still names the newest fetch" after_fetch
check "the daily fetch ran only once" daily_ran_once
no_secrets() { ! grep -Eq '(at|rt|code)-[0-9]+|fake-secret' "$TORVANEL_LOG"; }
check "no token, code or secret stands in the log" no_secrets
check "the program is still running" kill -0 "$program"

# A fetch under way while the window is closed, and while the program is
# asked to end: its balance sheet is held at the fake.
bs_requests() { curl -s "$base/_fake/requests" | grep -o '"path":"/api/v3/reports/trial_balance_bs"' | wc -l; }
bs_requests_above() { [ "$(bs_requests)" -gt "$1" ]; }
tray_lines_above() { [ "$(grep -c 'tray fetch ok: rows=4 err=None' "$TORVANEL_LOG")" -gt "$1" ]; }
hold_next_fetch() {  # 今すぐ取得, and wait until the fake holds its balance sheet
  local before=$(bs_requests)
  fake_control script '{"routes":[{"path":"/api/v3/reports/trial_balance_bs","hang":true,"times":1}]}'
  press_tray_item '今すぐ取得' && wait_for 60 bs_requests_above "$before"
}
program_gone() { local state=$(ps -o stat= -p "$program" 2>/dev/null); [ -z "$state" ] || [[ "$state" == Z* ]]; }
window_gone() { ! window_mapped; }
sync_log_rows() { sqlite3 "$TORVANEL_CONFIG_DIR/torvanel.db" 'SELECT count(*) FROM mf_sync_log'; }
intact() { [ "$(sqlite3 "$TORVANEL_CONFIG_DIR/torvanel.db" 'PRAGMA integrity_check')" = ok ]; }

openbox > "$work/openbox.txt" 2>&1 & wm=$!
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
closed_window_goes_on() {
  local lines=$(grep -c 'tray fetch ok: rows=4 err=None' "$TORVANEL_LOG")
  wait_for 10 wm_running && hold_next_fetch || return 1
  xdotool windowactivate --sync "$(window_id)" key alt+F4 2>/dev/null
  wait_for 60 window_gone || return 1
  fake_control release
  wait_for 60 tray_lines_above "$lines" && kill -0 "$program"
}
check "a window closed while a fetch runs hides, and the fetch goes on to its end" closed_window_goes_on
quit_ends_a_held_fetch() {
  hold_next_fetch || return 1
  local rows=$(sync_log_rows)
  press_tray_item '終了' || return 1
  wait_for 60 program_gone || return 1
  wait "$program"; local status=$?
  echo "# 終了 during a fetch: status $status, log rows $rows before and $(sync_log_rows) after"
  [ $status = 0 ] && [ "$(sync_log_rows)" = "$rows" ] && intact
}
check "終了 ends the program during a fetch, which keeps the log rows it wrote" quit_ends_a_held_fetch
sigterm_ends() {
  "$exe" >> "$work/out.txt" 2>&1 & program=$!
  wait_for 60 window_mapped || return 1
  kill -TERM "$program"
  wait_for 60 program_gone || return 1
  wait "$program"; local status=$?
  echo "# SIGTERM: status $status"
  [ $status = 0 ] && intact
}
check "SIGTERM ends the desktop program with status 0" sigterm_ends
kill "$program" 2>/dev/null; wait "$program" 2>/dev/null
kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null
kill "$fake" 2>/dev/null; wait "$fake" 2>/dev/null
finish
