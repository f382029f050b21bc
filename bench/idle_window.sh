#!/usr/bin/env bash
# CPU use of the shown radiozorvi window with nothing playing: first after the
# start, then after a Play of the local station and a Stop (the meters must
# come to rest again). Prints percent of one core for the program and the X
# server over IDLE_SECONDS (default 20) each. Usage: bench/idle_window.sh [build-folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
if [ -z "${DISPLAY:-}" ] || [ -z "${PULSE_SERVER:-}" ]; then
  exec "$root/scripts/with-test-services.sh" "$0" "$build"
fi
idle_s=${IDLE_SECONDS:-20}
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

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
xvfb=$(pgrep -f "Xvfb $DISPLAY " | head -1 || true)
# "program% xserver%" over the given seconds.
measure() {
  local a b xa xb
  a=$(ticks "$1"); xa=$([ -n "$xvfb" ] && ticks "$xvfb" || echo 0)
  sleep "$2"
  b=$(ticks "$1"); xb=$([ -n "$xvfb" ] && ticks "$xvfb" || echo 0)
  awk -v d=$((b - a)) -v x=$((xb - xa)) -v s="$2" -v hz="$hz" \
    'BEGIN {printf "%.2f %% of a core (X server %.2f %%)", 100 * d / hz / s, 100 * x / hz / s}'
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
echo "idle after the start (${idle_s} s): $(measure "$player" "$idle_s")"

wid=$((win))
xdotool mousemove --window "$wid" 591 17 click 1   # Play
for _ in $(seq 300); do
  curl -s "$base/stats?sid=1" | grep -q '<CURRENTLISTENERS>1<' && break; sleep 0.1
done
sleep 3
echo "playing, needles (5 s): $(measure "$player" 5)"
xdotool mousemove --window "$wid" 591 47 click 1   # Stop
sleep 2
echo "idle after Play and Stop (${idle_s} s): $(measure "$player" "$idle_s")"
