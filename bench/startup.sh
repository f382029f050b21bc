#!/usr/bin/env bash
# Time from starting radiozorvi to its main window being viewable, median of
# 10 runs under Xvfb. Usage: bench/startup.sh [build-folder]
# Without DISPLAY it re-runs itself under scripts/with-test-services.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
if [ -z "${DISPLAY:-}" ] || [ -z "${PULSE_SERVER:-}" ]; then
  exec "$root/scripts/with-test-services.sh" "$0" "$build"
fi
binary=$build/bin/radiozorvi
# Xvfb resets when its last client leaves and refuses connections meanwhile;
# one connection held open for the whole run avoids that.
xdotool sleep 3600 &
holder=$!
trap 'kill $holder 2>/dev/null || true' EXIT
runs=10
times=()
for i in $(seq $runs); do
  runtime=$(mktemp -d); chmod 700 "$runtime"
  start=$(date +%s%N)
  XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=xcb "$binary" >/dev/null 2>&1 &
  pid=$!
  shown=0
  for _ in $(seq 3000); do
    if xwininfo -root -tree 2>/dev/null | grep -q '"Zorvi 96,8 FM'; then
      id=$(xwininfo -root -tree | grep '"Zorvi 96,8 FM' | awk '{print $1}' | head -1)
      if xwininfo -id "$id" 2>/dev/null | grep -q IsViewable; then shown=1; break; fi
    fi
    sleep 0.005
  done
  end=$(date +%s%N)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$runtime"
  [ $shown = 1 ] || { echo "run $i: the window did not appear"; exit 1; }
  ms=$(( (end - start) / 1000000 ))
  echo "run $i: ${ms} ms"
  times+=("$ms")
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}')
echo "start to first show: median ${median} ms over $runs runs (min $(printf '%s\n' "${times[@]}" | sort -n | head -1), max $(printf '%s\n' "${times[@]}" | sort -n | tail -1))"
