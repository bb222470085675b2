#!/usr/bin/env bash
# The page's calls answered by the real program in a private X session (Xvfb, openbox, its own
# session bus), driven by WebKit's WebDriver: see page_answers.py.
#
#     bench/page_answers.sh speed [ROUNDS]     (PASTORIUM_VERSUS=<program> compares another build)
#     bench/page_answers.sh stall [SECONDS]
#     bench/page_answers.sh soak [MINUTES]
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x "${PASTORIUM_BUILD:-build}/pastorium" ] || { echo "build first: bash scripts/build" >&2; exit 1; }
export NO_AT_BRIDGE=1
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash -c '
  openbox --sm-disable >/dev/null 2>&1 &
  /usr/bin/python3 bench/page_answers.py "$@"; status=$?
  kill %1 2>/dev/null
  exit $status' page_answers "$@" 2> >(grep -v -e "Failed to set fd limit" -e "^dbus-daemon" >&2)
