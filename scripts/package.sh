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
# Debian's flags for packages, all hardening included (fortified functions,
# stack protector, full RELRO with immediate binding, no build path in debug
# data). CMake takes no CPPFLAGS, so they ride along; the flags are passed on
# every configure, since CMake reads CFLAGS and friends only on the first.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
cflags="$(flags CFLAGS) $(flags CPPFLAGS)"
cxxflags="$(flags CXXFLAGS) $(flags CPPFLAGS)"
ldflags=$(flags LDFLAGS)

echo "==> configuring $dir (Release)"
# Nothing else is built: installing does not wait for the tests.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  "$@" > "$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
echo "==> building the program, the engine and the packaged documents"
cmake --build "$dir" --parallel "$(nproc)" --target radiozorvi bass zorvi_packaging_files
echo "==> making the package"
rm -rf "$dir/package"
cpack -G DEB -B "$dir/package" --config "$dir/CPackConfig.cmake" > "$dir/cpack.log" 2>&1 \
  || { cat "$dir/cpack.log"; exit 1; }
deb=$(ls "$dir"/package/radiozorvi_*.deb)
realpath "$deb"
