#!/usr/bin/env bash
# Idle CPU of the whole program: started in a private X session (Xvfb, openbox,
# its own session bus with a status-bar watcher so the icon is shown), its
# window closed (hidden), nothing copied; the run time of the program and the
# page's processes it started over SECONDS (default 60) as a share of one core.
#
#     bench/idle_cpu.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
[ -x build/pastorium ] || { echo "build first: scripts/build" >&2; exit 1; }
seconds=${1:-60}
echo "cores: $(nproc)"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export NO_AT_BRIDGE=1 HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
  XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
dbus-run-session -- xvfb-run -a bash -c '
  set -e
  openbox >/dev/null 2>&1 &
  /usr/bin/python3 "'"$root"'/tests/e2e/standins/sni_watcher.py" >/dev/null 2>&1 &
  sleep 1
  . "'"$root"'/bench/hidden_window.sh"
  start_hidden "'"$root"'/build/pastorium" 2
  # The program and the processes it started (the page'"'"'s web and network
  # processes); schedstat counts run time in nanoseconds, where stat counts ticks.
  tree() { echo $pid; pgrep -P $pid; }
  cpu() { for p in $(tree); do for t in /proc/$p/task/*; do cut -d" " -f1 $t/schedstat 2>/dev/null; done; done \
    | awk "{ s += \$1 } END { printf \"%.0f\\n\", s }"; }
  before=$(cpu)
  sleep '"$seconds"'
  after=$(cpu)
  visible=$(xdotool search --pid $pid --onlyvisible 2>/dev/null | wc -l)
  processes=$(tree | wc -l)
  kill $pid
  awk -v b=$before -v a=$after -v s='"$seconds"' -v v=$visible -v n=$processes \
    "BEGIN { printf \"idle CPU over %d s, window hidden (visible windows: %d, processes: %d): %.3f%% of one core\\n\", s, v, n, (a - b) / 1e9 / s * 100 }"
' 2> >(grep -v 'Failed to set fd limit' >&2)
