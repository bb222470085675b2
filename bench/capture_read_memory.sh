#!/usr/bin/env bash
# Peak memory of capturing one copy (a large text by INCR, or a hostile owner's), in a private X session
# (Xvfb and its own session bus): see capture_read_memory.py.
#
#     bench/capture_read_memory.sh [MEGABYTES | targets | hint [HINT]]
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/pastorium ] || { echo "build first: bash scripts/build" >&2; exit 1; }
export NO_AT_BRIDGE=1
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  /usr/bin/python3 bench/capture_read_memory.py "$@" 2> >(grep -v 'Failed to set fd limit' >&2)
