#!/usr/bin/env bash
# The full 60 s of the lossy-network run (CI runs 20 s): the real program in a
# network namespace behind a cable with 200 ms delay and 2 % loss both ways,
# silence runs at the sink printed. Root. Usage: bench/lossy.sh [build-folder] [seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-60}
if [ -z "${DISPLAY:-}" ] || [ -z "${PULSE_SERVER:-}" ]; then
  exec "$root/scripts/with-test-services.sh" "$0" "$build" "$seconds"
fi
exec python3 "$root/tests/resilience/e2e_reconnect.py" lossy --program "$build/bin/radiozorvi" \
  --seconds "$seconds"
