# Sourced by the X-session benches inside their private session:
#   start_hidden PROGRAM [SETTLE_SECONDS]
# starts PROGRAM, waits for its window, closes it (the program hides it) and sets pid.
start_hidden() {
  "$1" >/dev/null 2>&1 &
  pid=$!
  local window=""
  for _ in $(seq 100); do window=$(xdotool search --pid $pid --onlyvisible 2>/dev/null | head -1); [ -n "$window" ] && break; sleep 0.1; done
  [ -n "$window" ] || { echo "the window never showed" >&2; kill $pid; exit 1; }
  sleep 3
  xdotool windowactivate --sync $window key --clearmodifiers alt+F4
  sleep "${2:-1}"
  [ "$(xdotool search --pid $pid --onlyvisible 2>/dev/null | wc -l)" = 0 ] || { echo "the window did not hide" >&2; kill $pid; exit 1; }
}
