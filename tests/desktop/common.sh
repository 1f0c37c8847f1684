# What the desktop test scripts share; source it with the torvanel executable
# as the first argument. The program gets a home, runtime and configuration
# folder of its own under $work, which `finish` removes.
exe="$(readlink -f "$1")"
work="$(mktemp -d /tmp/torvanel-desktop-XXXXXX)"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run" TORVANEL_CONFIG_DIR="$work/cfg"
export TORVANEL_LOG="$work/torvanel.log" TZ=Asia/Tokyo
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
title='AI-Kavo＆経営アプリ'
passed=0 failed=0

check() {  # check "what" command...
  local what="$1"; shift
  if "$@"; then passed=$((passed + 1)); echo "ok - $what"
  else failed=$((failed + 1)); echo "not ok - $what"; fi
}
wait_for() {  # wait_for seconds command...
  local until=$((SECONDS + $1)); shift
  while [ $SECONDS -lt $until ]; do "$@" && return 0; sleep 0.2; done
  return 1
}
window_id() { xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -1; }
window_mapped() { [ -n "$(window_id)" ]; }

finish() {  # the closing line; the program's output when a check failed
  if [ $failed -gt 0 ]; then
    echo "# program output:"
    sed 's/^/#   /' "$work/out.txt" "$TORVANEL_LOG" 2>/dev/null
  fi
  rm -rf "$work"
  echo "$passed passed, $failed failed"
  [ $failed = 0 ]
}
