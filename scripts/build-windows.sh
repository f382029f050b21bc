#!/usr/bin/env bash
# Builds the program for 64-bit Windows with the cross kit and assembles a folder that runs as it
# is on Windows and under Wine: build-windows/dist/.
#
#   scripts/build-windows.sh [--installer] [CMake arguments...]
#
# The kit is ZORVI_WINDOWS_SDK (a folder holding mingw-w64-x86_64.cmake, or the kit's .tar.xz),
# else ../shared/windows-sdk/ beside the repository; a packed kit is unpacked into the build
# folder once. Idempotent; prints its steps.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${ZORVI_WINDOWS_BUILD:-$root/build-windows}
installer=0
configure=()
for arg in "$@"; do
  case $arg in
    --installer) installer=1 ;;
    *) configure+=("$arg") ;;
  esac
done

scripts/install-deps.sh --windows

echo "==> finding the Windows kit"
kit_source=${ZORVI_WINDOWS_SDK:-$root/../shared/windows-sdk}
kit=""
if [ -f "$kit_source/mingw-w64-x86_64.cmake" ]; then
  kit=$kit_source
elif [ -f "$kit_source/zorvi-windows-sdk-x86_64/mingw-w64-x86_64.cmake" ]; then
  kit=$kit_source/zorvi-windows-sdk-x86_64
else
  archive=$kit_source
  [ -d "$kit_source" ] && archive=$kit_source/zorvi-windows-sdk-x86_64.tar.xz
  [ -f "$archive" ] || { echo "no Windows kit at $kit_source (set ZORVI_WINDOWS_SDK)" >&2; exit 1; }
  kit=$build/kit/zorvi-windows-sdk-x86_64
  stamp=$build/kit/.unpacked-from
  if [ ! -f "$kit/mingw-w64-x86_64.cmake" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$(stat -c '%n %s %Y' "$archive")" ]; then
    echo "==> unpacking $archive into $build/kit"
    rm -rf "$build/kit"
    mkdir -p "$build/kit"
    tar -xJf "$archive" -C "$build/kit"
    stat -c '%n %s %Y' "$archive" > "$stamp"
  fi
fi
echo "    kit: $kit"

echo "==> configuring $build"
mkdir -p "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$kit/mingw-w64-x86_64.cmake" -DZORVI_WINDOWS_KIT="$kit" \
  "${configure[@]}" > "$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
echo "==> building $build"
cmake --build "$build" --parallel "$(nproc)"
echo "==> assembling $build/dist"
cmake --build "$build" --target zorvi_dist
if [ "$installer" = 1 ]; then
  echo "==> making the installer"
  cmake --build "$build" --target zorvi_installer
fi
echo "==> done: $build/dist"
