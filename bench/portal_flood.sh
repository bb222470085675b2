#!/usr/bin/env bash
# A flood of GlobalShortcuts activations against the whole program, in a
# private X session with a stand-in portal: PAIRS (default 10000) Activated and
# Deactivated pairs sent as fast as the stand-in can. Prints the page's worst
# answer delay during the flood and after it, how often the window was mapped
# or unmapped, and the program's RSS before and after.
#
#     bench/portal_flood.sh [PAIRS]
exec "$(dirname "$0")/in_x_session" bench/portal_flood.py "${1:-10000}"
