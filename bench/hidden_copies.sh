#!/usr/bin/env bash
# What copies cost the page while the window is hidden: the real program in a private X
# session (Xvfb, openbox, its own session bus), its window closed (hidden) on the text tab,
# then COPIES (default 1000) distinct texts copied with xclip, each waited for in the history.
# Prints the web process's run time per copy and its memory growth (resident, and private:
# what no other process shares) from after a warm-up of 20 copies to 10 s and to 60 s after
# the last, when the script engine has collected. Another WebKit program running at the same
# time changes neither figure.
#
#     bench/hidden_copies.sh [COPIES]
# PASTORIUM names another build of the program (default build/pastorium).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
program=$(realpath "${PASTORIUM:-build/pastorium}")
[ -x "$program" ] || { echo "build first: scripts/build" >&2; exit 1; }
copies=${1:-1000}
echo "cores: $(nproc)"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export NO_AT_BRIDGE=1 GDK_BACKEND=x11 WEBKIT_DISABLE_DMABUF_RENDERER=1 HOME="$scratch/home" \
  XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" \
  XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export ROOT="$root" PROGRAM="$program" COPIES="$copies" DB="$XDG_DATA_HOME/com.orrinvaleworks.pastorium/pastorium.db"
dbus-run-session -- xvfb-run -a bash -c '
  set -e
  openbox >/dev/null 2>&1 &
  sleep 1
  . "$ROOT/bench/hidden_window.sh"
  start_hidden "$PROGRAM"
  web=$(pgrep -P $pid -f WebKitWebProcess | head -1)
  [ -n "$web" ] || { echo "no web process" >&2; kill $pid; exit 1; }
  last_id() { sqlite3 "$DB" "SELECT coalesce(max(id), 0) FROM items" 2>/dev/null || echo 0; }
  missed=0
  copy() { # copies text $1 and waits up to 5 s until the history holds it
    local before; before=$(last_id)
    printf "%s" "$1" | xclip -selection clipboard
    for _ in $(seq 100); do [ "$(last_id)" != "$before" ] && return 0; sleep 0.05; done
    missed=$((missed + 1))
  }
  # Run time in nanoseconds of all the web process'"'"'s threads; memory in KiB.
  cpu() { for t in /proc/$web/task/*; do cut -d" " -f1 $t/schedstat 2>/dev/null; done | awk "{ s += \$1 } END { printf \"%.0f\\n\", s }"; }
  rss() { awk "/^VmRSS:/ { print \$2 }" /proc/$web/status; }
  private() { awk "/^Private_(Clean|Dirty):/ { s += \$2 } END { print s }" /proc/$web/smaps_rollup; }
  for i in $(seq 20); do copy "warm-up copy $i $RANDOM"; done
  sleep 3
  cpu0=$(cpu); rss0=$(rss); private0=$(private)
  for i in $(seq $COPIES); do copy "hidden copy $i of $COPIES, $RANDOM"; done
  cpu1=$(cpu)
  sleep 10
  rss1=$(rss); private1=$(private)
  sleep 50
  rss2=$(rss); private2=$(private)
  kill $pid
  awk -v c=$COPIES -v m=$missed -v a=$cpu0 -v b=$cpu1 -v r0=$rss0 -v r1=$rss1 -v p0=$private0 -v p1=$private1 -v r2=$rss2 -v p2=$private2 "BEGIN {
    printf \"%d copies with the window hidden (%d not seen in the history within 5 s)\\n\", c, m
    printf \"web process CPU per copy: %.3f ms\\n\", (b - a) / 1e6 / c
    printf \"web process memory growth 10 s after: resident %+.1f MiB (%.1f -> %.1f), private %+.1f MiB\\n\", (r1 - r0) / 1024, r0 / 1024, r1 / 1024, (p1 - p0) / 1024
    printf \"web process memory growth 60 s after: resident %+.1f MiB, private %+.1f MiB\\n\", (r2 - r0) / 1024, (p2 - p0) / 1024
  }"
' 2> >(grep -v -e 'Failed to set fd limit' -e '^dbus-daemon' -e SpiRegistry -e 'X connection to' >&2)
