#!/usr/bin/env bash
# A storm of front-window changes against the whole program, in a private X
# session: a client rewrites _NET_ACTIVE_WINDOW to a window with a new WM_CLASS
# RATE times a second (default 20000) for SECONDS (default 10). Prints the
# page's worst answer delay during the storm and the program's RSS before and
# after it.
#
#     bench/active_window_storm.sh [RATE] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/pastorium ] || { echo "build first: scripts/build" >&2; exit 1; }
export NO_AT_BRIDGE=1
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  /usr/bin/python3 bench/active_window_storm.py "${1:-20000}" "${2:-10}"
