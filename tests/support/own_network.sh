#!/usr/bin/env bash
# Runs a command in a network namespace of its own, with only a loopback
# interface: a test that listens on the OAuth callback's fixed port then
# holds it whatever else on the machine listens there, and tests of that
# kind can run beside each other. Where no namespace can be made (not
# root), the command runs as it is, and the tests keep their lock in CTest.
set -euo pipefail
if [ "${TORVANEL_OWN_NETWORK:-}" = 1 ]; then
  ip link set lo up
  exec "$@"
fi
if [ "$(id -u)" = 0 ] && unshare --net true 2>/dev/null; then
  TORVANEL_OWN_NETWORK=1 exec unshare --net "$0" "$@"
fi
echo "own_network: no network namespace here; the fixed port is shared with the machine" >&2
exec "$@"
