#!/usr/bin/env bash
# Runs a command with the servers the tests need: a PulseAudio server with a
# null sink named "test", an X server (Xvfb) and a private D-Bus session bus.
# Everything is private to one temporary folder and stopped afterwards.
set -euo pipefail

work=$(mktemp -d /tmp/zorvi-services.XXXXXX)
mkdir -p "$work/run" "$work/home"
chmod 700 "$work/run"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "==> starting PulseAudio with a null sink"
# With real-time sink threads and a raised main thread, as a desktop's server runs (through
# rtkit there): a starved sink thread falls behind its own clock and reports the stream that
# much behind, hundreds of milliseconds on a loaded machine, which no desktop sees.
HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/home \
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=false --realtime=true \
  --high-priority=true --log-target=file:"$work/pulse.log" \
  --load="module-null-sink sink_name=test rate=44100 channels=2" \
  --load="module-native-protocol-unix socket=$work/native auth-anonymous=1" &
pids+=($!)
export PULSE_SERVER=unix:$work/native
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null || { echo "PulseAudio did not start"; cat "$work/pulse.log"; exit 1; }
pactl set-default-sink test

echo "==> starting Xvfb"
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done

echo "==> starting a private D-Bus session bus"
# The daemon prints its address once it listens; the socket file alone
# appears a moment earlier, when a client would still be refused.
dbus-daemon --session --nofork --address="unix:path=$work/bus" --print-address=3 \
    3>"$work/bus.address" >/dev/null 2>&1 &
pids+=($!)
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/bus
for _ in $(seq 200); do [ -s "$work/bus.address" ] && break; sleep 0.05; done
[ -s "$work/bus.address" ] || { echo "the session bus did not start"; exit 1; }

export XDG_RUNTIME_DIR=$work/run
export ZORVI_TEST_SERVICES=1
"$@"
