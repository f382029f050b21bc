#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz and runs each for a bounded time
# (ZORVI_FUZZ_SECONDS, default 30) on a temporary copy of its seed corpus, so the repository is
# never written. A crash, hang, leak, sanitizer report or failed property fails the run; the input
# is kept in build-fuzz/fuzz-findings/ (replay: build-fuzz/bin/fuzz_<target> <file>).
# ZORVI_FUZZ_JOBS targets run at a time (default: one per core). Arguments: the targets to run
# (default: all); --build-only first builds them and runs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=0
if [ "${1:-}" = --build-only ]; then
  build_only=1
  shift
fi
dir=build-fuzz
seconds=${ZORVI_FUZZ_SECONDS:-30}
jobs=${ZORVI_FUZZ_JOBS:-$(nproc)}
all=(icy_demux reply splice stream_rate playlist url stream_title header_walk text_decoding listener_count
  fade_join mp3_start)
targets=("${@:-${all[@]}}")

# Longest input per target: enough to reach each parser's bounds (a URL of 8192 UTF-16 units, a
# header line of 8 KiB, the largest metadata block).
declare -A max_len=([url]=17000 [playlist]=20000 [reply]=10000 [icy_demux]=8192 [mp3_start]=20000)

mkdir -p "$dir"
echo "==> configuring $dir (clang, libFuzzer)"
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZORVI_SANITIZE= -DZORVI_FUZZ=ON > "$dir/configure.log" 2>&1 \
  || { cat "$dir/configure.log"; exit 1; }
echo "==> building the fuzz targets"
cmake --build "$dir" --parallel "$(nproc)" --target "${targets[@]/#/fuzz_}"
[ "$build_only" = 1 ] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings=$dir/fuzz-findings
logs=$dir/fuzz-logs
mkdir -p "$findings" "$logs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_target() {
  local t=$1
  local corpus=$work/$t
  mkdir -p "$corpus"
  cp fuzz/corpus/"$t"/* "$corpus"/
  rm -f "$findings/$t-"*
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix="$findings/$t-")
  [ -f fuzz/dict/"$t".dict ] && args+=(-dict=fuzz/dict/"$t".dict)
  [ -n "${max_len[$t]:-}" ] && args+=(-max_len="${max_len[$t]}")
  if "$dir/bin/fuzz_$t" "${args[@]}" "$corpus" > "$logs/$t.log" 2>&1; then
    echo ok > "$work/$t.status"
  else
    echo failed > "$work/$t.status"
  fi
}

echo "==> fuzzing ${#targets[@]} target(s), ${seconds} s each, $jobs at a time"
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$t" &
done
wait

failed=0
printf '%-15s %10s %8s %6s %6s %6s %6s  %s\n' target execs exec/s cov ft corpus rss_mb result
for t in "${targets[@]}"; do
  log=$logs/$t.log
  figure() { sed -n "s/^stat::$1: *//p" "$log" | tail -1; }
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<< "$done_line")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<< "$done_line")
  corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<< "$done_line")
  result=$(cat "$work/$t.status" 2>/dev/null || echo failed)
  printf '%-15s %10s %8s %6s %6s %6s %6s  %s\n' "$t" "$(figure number_of_executed_units)" \
    "$(figure average_exec_per_sec)" "${cov:--}" "${ft:--}" "${corp:--}" "$(figure peak_rss_mb)" "$result"
  if [ "$result" != ok ]; then
    failed=1
    echo "---- $t: last lines of $log"
    tail -60 "$log"
  fi
done
if [ "$failed" != 0 ]; then
  echo "fuzzing found a fault; inputs kept in $findings" >&2
  exit 1
fi
