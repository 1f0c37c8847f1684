#!/usr/bin/env bash
# The main window keeps its outer frame from run to run, first in plain Xvfb
# and then under a window manager that draws frames (openbox). A first start
# centres 92 % of the 1600 x 1000 work area; every later start, a hidden one
# shown by a second launch included, gives the window back the very frame that
# window.json holds and so leaves the file as it was; so does closing the
# window to the tray. Run under xvfb-run with a 1600x1000 screen and a session
# bus. Argument: the torvanel executable.
set -u
source "$(dirname "$0")/common.sh" "$1"
default_frame='1472x920+64+40'
default_json='{"h":920.0,"w":1472.0,"x":64.0,"y":40.0}'
# A place the user gave the window in an earlier run.
moved_frame='1000x700+100+80'
moved_json='{"h":700.0,"w":1000.0,"x":100.0,"y":80.0}'

# The outer frame as the X server has it: the client window's place and size
# widened by the frame extents the window manager announces (none without one).
outer_frame() {
  local id info x y w h l=0 r=0 t=0 b=0
  id="$(window_id)"; [ -n "$id" ] || return 1
  info="$(xwininfo -id "$id")"
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info"); y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  w=$(sed -n 's/^ *Width: *//p' <<<"$info"); h=$(sed -n 's/^ *Height: *//p' <<<"$info")
  read -r l r t b < <(xprop -id "$id" _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | tr -d ',')
  echo "$((w + ${l:-0} + ${r:-0}))x$((h + ${t:-0} + ${b:-0}))+$((x - ${l:-0}))+$((y - ${t:-0}))"
}
json_file() { cat "$TORVANEL_CONFIG_DIR/window.json" 2>/dev/null; }
written_since_start() { [ "$TORVANEL_CONFIG_DIR/window.json" -nt "$work/started" ]; }
# The window is saved a moment after it stops moving: wait until the file has
# been written in this run and then left alone for a second.
settled() {
  wait_for 60 written_since_start || return 1
  local until=$((SECONDS + 60))
  while [ $SECONDS -lt $until ]; do
    touch "$work/quiet"; sleep 1
    [ "$TORVANEL_CONFIG_DIR/window.json" -nt "$work/quiet" ] || return 0
  done
  return 1
}
# The running copy's socket for later launches, made in this run.
instance_listening() {
  local socket
  for socket in "$XDG_RUNTIME_DIR"/*-sic; do [ "$socket" -nt "$work/started" ] && return 0; done
  return 1
}

window_hidden() { ! window_mapped; }
# The window manager's Alt+F4 on the window, once it is the active one; on a
# loaded machine the keys may reach the screen before the window manager has
# made it active, so the press is repeated until the window has gone.
close_to_tray() {
  local id
  id="$(window_id)"; [ -n "$id" ] || return 0
  xdotool windowactivate --sync "$id" key alt+F4 2>/dev/null
  wait_for 5 window_hidden
}

# One run: start the program, let the window settle, note its outer frame and
# window.json, end it with SIGTERM. How the run goes:
#   shown   started as usual
#   hidden  started with --hidden and shown by a second launch
#   closed  as shown, then closed to the tray (the window manager's Alt+F4)
#           before it ends; no frame then
run_once() {
  local how="$1" pid
  frame="" json=""
  touch "$work/started"
  if [ "$how" = hidden ]; then "$exe" --hidden >> "$work/out.txt" 2>&1 & else "$exe" >> "$work/out.txt" 2>&1 & fi
  pid=$!
  if [ "$how" = hidden ]; then
    wait_for 60 instance_listening && timeout 60 "$exe" >> "$work/out.txt" 2>&1
  fi
  if wait_for 60 window_mapped && settled; then frame="$(outer_frame)"; json="$(json_file)"; fi
  if [ "$how" = closed ]; then
    frame="" json=""
    touch "$work/started"
    if wait_for 60 close_to_tray && settled; then json="$(json_file)"; fi
  fi
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  echo "# run $how: frame $frame, window.json $json"
}

same_run() {  # same_run "where" how "which start" frame json: a run that keeps what is stored
  local where="$1" how="$2" which="$3" want_frame="$4" want_json="$5"
  run_once "$how"
  check "$where: $which has the stored frame" test "$frame" = "$want_frame"
  check "$where: and leaves window.json as it was" test "$json" = "$want_json"
}

runs() {  # runs "where": on a fresh configuration folder, the default, then a stored place
  local where="$1"
  rm -rf "$TORVANEL_CONFIG_DIR"
  run_once shown
  check "$where: a first start has the default frame" test "$frame" = "$default_frame"
  check "$where: and saves it" test "$json" = "$default_json"
  same_run "$where" shown "a second start" "$default_frame" "$default_json"
  printf '%s' "$moved_json" > "$TORVANEL_CONFIG_DIR/window.json"
  same_run "$where" shown "a start after the window was moved and resized" "$moved_frame" "$moved_json"
  same_run "$where" hidden "a hidden start, shown later," "$moved_frame" "$moved_json"
}

wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

runs "without a window manager"
openbox --sm-disable > "$work/openbox.txt" 2>&1 &
wm=$!
check "openbox manages the screen" wait_for 10 wm_running
runs "under openbox"
run_once closed
check "under openbox: a window closed to the tray leaves window.json as it was" test "$json" = "$moved_json"
kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null
finish
