#!/usr/bin/env bash
# A storm of front-window changes against the whole program, in a private X
# session: a client rewrites _NET_ACTIVE_WINDOW to a window with a new WM_CLASS
# RATE times a second (default 20000) for SECONDS (default 10). Prints the
# page's worst answer delay during the storm and the program's RSS before and
# after it.
#
#     bench/active_window_storm.sh [RATE] [SECONDS]
exec "$(dirname "$0")/in_x_session" bench/active_window_storm.py "${1:-20000}" "${2:-10}"
