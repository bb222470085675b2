#!/usr/bin/env bash
# Memory of the program serving its own 20 MB clipboard write to requestors
# that never finish, in a private X session: each round, one client asks 40
# conversions by INCR and never reads one (then exits), and 20 `xclip -o` are
# killed after 0.15 s. Prints the program's RSS before, its peak, and 40 s
# after each round; then checks that a complete paste is still whole.
#
#     bench/clipboard_serving.sh [ROUNDS] [MEGABYTES]
# PASTORIUM_BUILD=<folder> measures another build's program.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PASTORIUM_BUILD:-build}
[ -x "$build/pastorium" ] || { echo "build first: scripts/build" >&2; exit 1; }
export NO_AT_BRIDGE=1
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  /usr/bin/python3 bench/clipboard_serving.py "${1:-2}" "${2:-20}" \
  2> >(grep -v -e 'Failed to set fd limit' -e 'dbus-daemon' -e 'SpiRegistry' >&2)
