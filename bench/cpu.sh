#!/usr/bin/env bash
# CPU use of radiozorvi: the idle shown window after the start (30 s), then
# playing the local station with the needle meters shown and with the level
# bars shown (60 s each), the idle window again after Stop (the meters must
# come to rest), against ffplay -nodisp and mpg123 playing the same stream in
# the same run. Prints percentages of one core (the X server's beside the
# window's) and the ratios.
# Usage: bench/cpu.sh [build-folder]   (IDLE_SECONDS, PLAY_SECONDS override)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
if [ -z "${DISPLAY:-}" ] || [ -z "${PULSE_SERVER:-}" ]; then
  exec "$root/scripts/with-test-services.sh" "$0" "$build"
fi
idle_s=${IDLE_SECONDS:-30}
play_s=${PLAY_SECONDS:-60}
work=$(mktemp -d); chmod 700 "$work"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

# Xvfb resets when its last client leaves; hold a connection.
xdotool sleep 100000 & pids+=($!)

python3 "$root/tools/station.py" --port 0 >"$work/station.log" 2>&1 & pids+=($!)
for _ in $(seq 100); do grep -q 'Serving on' "$work/station.log" && break; sleep 0.1; done
base=$(grep -o 'http://[^ ]*' "$work/station.log" | head -1)
host=${base#http://}; host=${host%/}
stream="$base/stream/1"
echo "station at $base"

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
xvfb=$(pgrep -f "Xvfb $DISPLAY " | head -1 || true)
# "process% xserver%": percent of one core used by each over the given seconds.
measure() {
  local a b xa xb
  a=$(ticks "$1"); xa=$([ -n "$xvfb" ] && ticks "$xvfb" || echo 0)
  sleep "$2"
  b=$(ticks "$1"); xb=$([ -n "$xvfb" ] && ticks "$xvfb" || echo 0)
  awk -v d=$((b - a)) -v x=$((xb - xa)) -v s="$2" -v hz="$hz" \
    'BEGIN {printf "%.2f %.2f\n", 100 * d / hz / s, 100 * x / hz / s}'
}

XDG_RUNTIME_DIR=$work ZORVI_STATION_HOST=$host "$build/bin/radiozorvi" >"$work/player.log" 2>&1 &
player=$!; pids+=($player)
win=""
for _ in $(seq 600); do
  win=$(xwininfo -root -tree 2>/dev/null | grep '"Zorvi 96,8 FM' | awk '{print $1}' | head -1 || true)
  [ -n "$win" ] && break; sleep 0.05
done
[ -n "$win" ] || { echo "the window did not appear"; exit 1; }
sleep 2
read -r idle xidle < <(measure "$player" "$idle_s")
echo "idle window after the start (${idle_s} s): radiozorvi ${idle} % of a core, Xvfb ${xidle} %"

wid=$((win))
xdotool mousemove --window "$wid" 591 17 click 1   # ImagePlay
for _ in $(seq 300); do
  if curl -s "$base/stats?sid=1" | grep -q '<CURRENTLISTENERS>1<'; then break; fi; sleep 0.1
done
sleep 3
read -r meters xmeters < <(measure "$player" "$play_s")
echo "playing, needle meters (${play_s} s): ${meters} % (Xvfb ${xmeters} %)"
xdotool mousemove --window "$wid" 592 167 click 1  # ImageVisualizer: the level bars
sleep 1
read -r bars xbars < <(measure "$player" "$play_s")
echo "playing, level bars (${play_s} s): ${bars} % (Xvfb ${xbars} %)"
xdotool mousemove --window "$wid" 592 167 click 1  # ImageVisualizer: the needles again
sleep 1
xdotool mousemove --window "$wid" 591 47 click 1   # ImageStop
sleep 2
read -r stopped xstopped < <(measure "$player" "$idle_s")
echo "idle window after Play and Stop (${idle_s} s): radiozorvi ${stopped} % of a core, Xvfb ${xstopped} %"
kill "$player"; wait "$player" 2>/dev/null || true

ffplay -nodisp -loglevel quiet "$stream" >/dev/null 2>&1 & ff=$!; pids+=($ff)
sleep 3
read -r ffcpu _ < <(measure "$ff" "$play_s")
kill "$ff"; wait "$ff" 2>/dev/null || true
echo "ffplay -nodisp (${play_s} s): ${ffcpu} %"
mpg123 -q "$stream" >/dev/null 2>&1 & mp=$!; pids+=($mp)
sleep 3
read -r mpcpu _ < <(measure "$mp" "$play_s")
kill "$mp"; wait "$mp" 2>/dev/null || true
echo "mpg123 (${play_s} s): ${mpcpu} %"

awk -v m="$meters" -v b="$bars" -v f="$ffcpu" -v p="$mpcpu" 'BEGIN {
  printf "ratios: meters/mpg123 %.2f, bars/mpg123 %.2f, meters/ffplay %.2f, bars/ffplay %.2f\n",
    (p > 0 ? m / p : 0), (p > 0 ? b / p : 0), (f > 0 ? m / f : 0), (f > 0 ? b / f : 0)
}'
