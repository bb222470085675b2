#!/usr/bin/env bash
# A flood of GlobalShortcuts activations against the whole program, in a
# private X session with a stand-in portal: PAIRS (default 10000) Activated and
# Deactivated pairs sent as fast as the stand-in can. Prints the page's worst
# answer delay during the flood and after it, how often the window was mapped
# or unmapped, and the program's RSS before and after.
#
#     bench/portal_flood.sh [PAIRS]
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/pastorium ] || { echo "build first: scripts/build" >&2; exit 1; }
export NO_AT_BRIDGE=1
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  /usr/bin/python3 bench/portal_flood.py "${1:-10000}"
