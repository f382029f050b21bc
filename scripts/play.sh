#!/usr/bin/env bash
# Installs what is missing, builds the player and starts it. When the station
# host is this machine, the local station is started first and stopped after.
# Only what the player needs is installed and built: the program and its engine
# (the local station is a Python script); scripts/test.sh adds the rest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --player
scripts/build.sh build --target radiozorvi bass

host=${ZORVI_STATION_HOST:-$(sed -n 's/^ZORVI_STATION_HOST:STRING=//p' build/CMakeCache.txt)}
station_pid=""
case "${host%%:*}" in
  localhost|127.0.0.1|::1|"")
    port=10140
    [[ "$host" == *:* ]] && port=${host##*:}
    if ! (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null; then
      echo "==> starting the local station on 127.0.0.1:$port"
      python3 tools/station.py --port "$port" &
      station_pid=$!
      trap '[ -n "$station_pid" ] && kill "$station_pid" 2>/dev/null' EXIT
      for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null && break; sleep 0.1; done
    fi
    ;;
esac

echo "==> starting build/bin/radiozorvi (station host: ${host:-localhost})"
build/bin/radiozorvi
