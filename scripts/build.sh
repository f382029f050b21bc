#!/usr/bin/env bash
# Configures and builds into the folder given (default: build). Arguments after the folder go to
# CMake's configure step, except `--target NAME...`, which builds only those targets (and what
# they need) instead of everything.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
configure=()
targets=()
while [ $# -gt 0 ]; do
  if [ "$1" = --target ]; then
    shift
    while [ $# -gt 0 ] && [[ "$1" != -* ]]; do targets+=("$1"); shift; done
  else
    configure+=("$1")
    shift
  fi
done
echo "==> configuring $dir"
mkdir -p "$dir"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${configure[@]}" \
  > "$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
if [ ${#targets[@]} -gt 0 ]; then
  echo "==> building $dir: ${targets[*]}"
  cmake --build "$dir" --parallel "$(nproc)" --target "${targets[@]}"
else
  echo "==> building $dir"
  cmake --build "$dir" --parallel "$(nproc)"
fi
