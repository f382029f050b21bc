#!/usr/bin/env bash
# Engine benchmark: zorviplay, ffplay and mpg123 side by side on the same local 128 kbit/s MP3
# stream (CPU seconds, peak RSS, time to the first audible sample at the null sink), then a long
# device-0 run with a title change every second, printing RSS per minute.
# Usage: bench/engine.sh [BUILD_DIR] [SECONDS_PER_PLAYER] [LONG_RUN_MINUTES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ -z "${PULSE_SERVER:-}" ]; then
  exec scripts/with-test-services.sh "$0" "$@"
fi
exec python3 bench/engine_bench.py --build "$build" --seconds "${2:-60}" --minutes "${3:-10}"
