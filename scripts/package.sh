#!/usr/bin/env bash
# Makes the Debian package: installs what is missing, builds the program and
# its engine in Release (with Debian's hardening flags) into build-package/,
# and prints the path of the .deb. Further arguments go to CMake's configure
# step, e.g. -DZORVI_STATION_HOST=radio.example.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

dir=build-package
mkdir -p "$dir"
# Debian's flags for packages (fortified functions, stack protector, RELRO,
# no build path in debug data); CMake takes no CPPFLAGS, so they ride along.
eval "$(dpkg-buildflags --export=sh)"
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"

echo "==> configuring $dir (Release)"
# Nothing else is built: installing does not wait for the tests.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  "$@" > "$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
echo "==> building the program, the engine and the packaged documents"
cmake --build "$dir" --parallel "$(nproc)" --target radiozorvi bass zorvi_packaging_files
echo "==> making the package"
rm -rf "$dir/package"
cpack -G DEB -B "$dir/package" --config "$dir/CPackConfig.cmake" > "$dir/cpack.log" 2>&1 \
  || { cat "$dir/cpack.log"; exit 1; }
deb=$(ls "$dir"/package/radiozorvi_*.deb)
realpath "$deb"
