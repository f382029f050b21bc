#!/usr/bin/env bash
# Builds the Windows program (scripts/build-windows.sh) and runs its tests under Wine: a Wine
# prefix of the build's own, the Wine server started before the tests (a server and services
# started inside CTest keep its output pipe open), the sound and X servers of
# scripts/with-test-services.sh. Arguments go to CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZORVI_WINDOWS_BUILD:-$PWD/build-windows}
jobs=${ZORVI_TEST_JOBS:-6}
[ "${ZORVI_SKIP_WINDOWS_BUILD:-0}" = 1 ] || scripts/build-windows.sh

export PATH=$PATH:/usr/lib/wine
export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "==> making the Wine prefix $WINEPREFIX"
  wine64 wineboot -i > "$build/wineboot.log" 2>&1
  # Qt's variables reach a program under Wine only from the prefix's environment.
  wine64 reg add 'HKCU\Environment' /v QT_FORCE_STDERR_LOGGING /t REG_SZ /d 1 /f \
    >> "$build/wineboot.log" 2>&1
  wineserver -w
fi
# Wine keeps a sound device for every sink it has seen, and the tests' sinks have new names each
# run: after a few hundred, opening the default device failed in the prefix kept between runs.
wine64 reg delete 'HKLM\Software\Microsoft\Windows\CurrentVersion\MMDevices\Audio' /f \
  > /dev/null 2>&1 || true
wine64 reg delete 'HKCU\Software\Wine\Drivers\winepulse.drv\devices' /f > /dev/null 2>&1 || true
wineserver -w
cleanup() { wineserver -k 2>/dev/null || true; }
trap cleanup EXIT

run() {
  echo "==> starting the Wine server"
  wineserver -p > /dev/null 2>&1
  wine64 wineboot > /dev/null 2>&1
  echo "==> running the Windows tests of $build under Wine"
  ctest --test-dir "$build" --output-on-failure --timeout 300 -j "$jobs" "$@"
}
export -f run
export build jobs
scripts/with-test-services.sh bash -c 'run "$@"' run "$@"
