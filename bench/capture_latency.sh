#!/usr/bin/env bash
# Capture latency on a real X clipboard: 200 distinct copies by xclip, about 2
# a second (gaps drawn at random from half to one and a half times the
# interval, so copies fall at every phase of the poll), each timed from starting xclip to the "new-item" event, in a private
# X session (Xvfb, openbox, its own session bus). Prints median and 95th
# percentile beside the floor the 250 ms poll and 80 ms settle set.
#
#     bench/capture_latency.sh [COPIES] [INTERVAL_MS]
set -euo pipefail
cd "$(dirname "$0")/.."
binary=build/pastorium_capture_latency
[ -x "$binary" ] || { echo "build first: cmake --build build --target pastorium_capture_latency" >&2; exit 1; }
echo "cores: $(nproc)"
export NO_AT_BRIDGE=1
dbus-run-session -- xvfb-run -a bash -c "openbox >/dev/null 2>&1 & sleep 0.5; $binary ${1:-200} ${2:-500}" \
  2> >(grep -v 'Failed to set fd limit' >&2)
