#!/usr/bin/env bash
# Times the command line's preview, cut (to the FILE Output queue) and dump,
# and the node file's read, on generated artwork of each size given (default
# 10000 100000 1000000 segments), beside rsvg-convert drawing the same
# outlines from an SVG at the same size and `cat FILE > /dev/null` as the
# floor. The read is into a fresh node list (the first preview's case) and,
# "reread", into the list of the read before; "first read" is the read's
# untimed first round, kept out of its medians (see bench/parse_bench.cpp).
# Medians of RUNS runs (default 3); peak resident memory from /usr/bin/time.
# Prints a Markdown table (MB are 10^6 bytes; the budget is the file's size
# and 200 bytes a segment), then the growth from size to size.
# Run: scripts/bench.sh [BUILD_DIR] [SEGMENTS ...]   (BUILD_DIR default build/linux)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/linux}"
[ $# -gt 0 ] && shift
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(10000 100000 1000000)
runs="${RUNS:-3}"
for tool in "$build/apps/trimline/trimline" "$build/bench/artwork_gen" "$build/bench/parse_bench"; do
  [ -x "$tool" ] || { echo "missing $tool: build the targets trimline artwork_gen parse_bench" >&2; exit 2; }
done
command -v rsvg-convert >/dev/null || { echo "rsvg-convert is missing (librsvg2-bin)" >&2; exit 2; }

# The commands run in a network namespace of their own (loopback only), so
# nothing they start can reach the machine's network.
if [ -z "${TRIMLINE_BENCH_NS:-}" ]; then
  how=""
  if unshare -n true 2>/dev/null; then how="-n"; elif unshare -r -n true 2>/dev/null; then how="-r -n"; fi
  if [ -n "$how" ]; then
    # shellcheck disable=SC2086
    exec env TRIMLINE_BENCH_NS=1 unshare $how sh -c 'ip link set lo up && exec "$@"' sh "$0" "$build" "${sizes[@]}"
  fi
  echo "no network namespace can be made here: running on the machine's own network" >&2
fi

build="$(cd "$build" && pwd)"
trimline="$build/apps/trimline/trimline"
work="$(mktemp -d "${TMPDIR:-/tmp}/trimline-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# Settings, queues, log and cut jobs stay in the work folder.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_DOCUMENTS_DIR="$work/docs" TRIMLINE_HIVE="$work/hive.db" QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_DOCUMENTS_DIR"

# Runs a command RUNS times; sets $secs (median wall seconds) and $peak (largest resident MB).
measure() {
  local times=() kb=0 t0 t1 m
  for ((i = 0; i < runs; i++)); do
    rm -rf "${XDG_DOCUMENTS_DIR:?}"/*
    t0=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>"$work/err" ||
      { echo "failed: $*" >&2; cat "$work/err" >&2; exit 1; }
    t1=$(date +%s%N)
    times+=("$(( (t1 - t0) / 1000000 ))")
    m=$(tail -n 1 "$work/rss")
    (( m > kb )) && kb=$m
  done
  secs=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p" | awk '{printf "%.3f", $1 / 1000}')
  peak=$(awk -v k="$kb" 'BEGIN {printf "%.0f", k * 1024 / 1e6}')
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }

echo "| segments | file MB | cat s | read MB/s | scan MB/s | read/scan | reread MB/s | first read MB/s | preview s | rsvg-convert s | preview/rsvg | cut s | cut/preview | dump s | preview MB | cut MB | budget MB |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
declare -A at
for n in "${sizes[@]}"; do
  nodes="$work/art-$n.dat" svg="$work/art-$n.svg"
  "$build/bench/artwork_gen" "$n" "$nodes" "$svg"
  # The files just written go to disk first, so their write-back does not run beside the timings.
  sync
  bytes=$(stat -c %s "$nodes")
  fileMB=$(awk -v b="$bytes" 'BEGIN {printf "%.1f", b / 1e6}')
  budget=$(awk -v b="$bytes" -v n="$n" 'BEGIN {printf "%.0f", (b + 200 * n) / 1e6}')
  measure sh -c 'cat "$1" > /dev/null' sh "$nodes"; cat_s=$secs
  read -r _ parse _ scan _ rs _ _ _ again _ first < <("$build/bench/parse_bench" "$nodes" "$runs")
  measure "$trimline" preview "$nodes" --size 940x400 --png "$work/preview.png"; prev_s=$secs prev_mb=$peak
  measure rsvg-convert -w 940 -h 400 -o "$work/rsvg.png" "$svg"; rsvg_s=$secs
  measure "$trimline" cut --queue "Trimline Cutter" "$nodes"; cut_s=$secs cut_mb=$peak
  measure sh -c 'exec "$1" dump "$2" > /dev/null' sh "$trimline" "$nodes"; dump_s=$secs
  at[$n]="$prev_s $cut_s $dump_s $parse"
  echo "| $n | $fileMB | $cat_s | $parse | $scan | $rs | $again | $first | $prev_s | $rsvg_s | $(ratio "$prev_s" "$rsvg_s") | $cut_s | $(ratio "$cut_s" "$prev_s") | $dump_s | $prev_mb | $cut_mb | $budget |"
  rm -f "$nodes" "$svg"
done

echo
echo "growth from one size to the next (time ratio; the read as the ratio of its time per byte):"
prev=""
for n in "${sizes[@]}"; do
  if [ -n "$prev" ]; then
    read -r p1 c1 d1 r1 <<<"${at[$prev]}"
    read -r p2 c2 d2 r2 <<<"${at[$n]}"
    echo "  $prev -> $n: preview $(ratio "$p2" "$p1")x, cut $(ratio "$c2" "$c1")x, dump $(ratio "$d2" "$d1")x, read $(ratio "$r1" "$r2")x per byte"
  fi
  prev=$n
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
