#!/usr/bin/env bash
# Installs what is missing, builds the player and runs the whole test suite:
# a normal build, then the same tests under AddressSanitizer with
# UndefinedBehaviorSanitizer, and the engine's and hand-over tests under
# ThreadSanitizer, then every parser of outside input under libFuzzer.
# ZORVI_SANITIZERS=0 runs the normal build only.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

run_suite() {
  local dir=$1; shift
  echo "==> running the tests of $dir"
  scripts/with-test-services.sh ctest --test-dir "$dir" --output-on-failure --timeout 300 "$@"
}

scripts/build.sh build
run_suite build

if [ "${ZORVI_SANITIZERS:-1}" != 0 ]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  # Leaks count; the file names each one left alone, and why.
  export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  scripts/build.sh build-asan -DZORVI_SANITIZE=address,undefined
  run_suite build-asan -LE no-sanitizer
  # Qt is not built for ThreadSanitizer, so only the tests labelled tsan (the
  # engine, the binding, the message hand-over) are built and run here.
  mkdir -p build-tsan
  echo "==> configuring build-tsan"
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVI_SANITIZE=thread \
    > build-tsan/configure.log 2>&1 || { cat build-tsan/configure.log; exit 1; }
  echo "==> building build-tsan (the tests labelled tsan)"
  cmake --build build-tsan --parallel "$(nproc)" --target tsan_tests
  run_suite build-tsan -L tsan
fi

if [ "${ZORVI_SANITIZERS:-1}" != 0 ]; then
  # Every parser of network and file input under libFuzzer with ASan and UBSan, 30 s a target.
  scripts/fuzz.sh
fi
