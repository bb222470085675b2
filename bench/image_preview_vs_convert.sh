#!/usr/bin/env bash
# The picture preview against a peer: runs the preview benchmarks (which also
# write their 4000 x 3000 input pictures), then times ImageMagick's
#   convert INPUT -thumbnail 480x168 png:-
# on the very same files, and prints both figures side by side.
#
#   bench/image_preview_vs_convert.sh [build-dir]     (default: build)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
runs="${RUNS:-10}"
export PASTORIUM_BENCH_DIR="${PASTORIUM_BENCH_DIR:-$(mktemp -d)}"
trap 'rm -rf "$PASTORIUM_BENCH_DIR"' EXIT

command -v convert >/dev/null || { echo "convert not found (scripts/install-deps installs imagemagick)" >&2; exit 1; }
cmake --build "$build" --target pastorium_bench -j"$(nproc)" >/dev/null

json="$PASTORIUM_BENCH_DIR/preview.json"
"$build/pastorium_bench" --benchmark_filter='BM_MakeImagePreview' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_out="$json" --benchmark_out_format=json >/dev/null

ours() {  # median real time in ms of one capture
  python3 - "$json" "$1" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
for b in data["benchmarks"]:
    if b.get("aggregate_name") == "median" and sys.argv[2] in b["run_name"]:
        print(f'{b["real_time"]:.1f}')
PY
}

theirs() {  # median wall time in ms over $runs runs
  local file="$1" times=()
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    convert "$file" -thumbnail 480x168 png:- >/dev/null
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.1f\n", a[int((NR + 1) / 2)] / 1000 }'
}

printf '%-22s %16s %22s\n' "4000 x 3000 picture" "preview (ms)" "convert -thumbnail (ms)"
for kind in png jpeg; do
  file="$PASTORIUM_BENCH_DIR/photo.$([ "$kind" = jpeg ] && echo jpg || echo png)"
  printf '%-22s %16s %22s\n' "$kind" "$(ours "${kind}_4000x3000")" "$(theirs "$file")"
done
echo "(preview: median of 3 benchmark repetitions, in process; convert: median of $runs runs, whole process)"
