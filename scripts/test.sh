#!/usr/bin/env bash
# Installs what is missing, builds the player and runs the whole test suite:
# a normal build, then the same tests under AddressSanitizer with
# UndefinedBehaviorSanitizer, and the engine's and hand-over tests under
# ThreadSanitizer, then every parser of outside input under libFuzzer.
# ZORVI_SANITIZERS=0 runs the normal build only. The Windows build
# (scripts/test-windows.sh: the cross build, its tests under Wine) runs beside
# the sanitizer stages; ZORVI_WINDOWS=0 leaves it out.
#
# The tests spend most of their time waiting on real-time streams, so they run
# side by side (ZORVI_TEST_JOBS at a time, default 6), each with a null sink of
# its own; and the next stage's build runs while a stage's tests run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=${ZORVI_TEST_JOBS:-6}
sanitizers=${ZORVI_SANITIZERS:-1}
windows=${ZORVI_WINDOWS:-1}
began=$SECONDS
times=()
stage_began=$SECONDS
stage_done() {
  times+=("$(printf '%-34s %4d s' "$1" $((SECONDS - stage_began)))")
  stage_began=$SECONDS
}
report() {
  echo "==> time of each stage"
  printf '    %s\n' "${times[@]}"
  echo "    total: $((SECONDS - began)) s"
}

run_suite() {
  local dir=$1; shift
  echo "==> running the tests of $dir"
  scripts/with-test-services.sh ctest --test-dir "$dir" --output-on-failure --timeout 300 \
    -j "$jobs" "$@"
}

# A build in the background, its output kept in a log shown if it fails.
background=()
start_build() {
  local log=$1; shift
  mkdir -p "$(dirname "$log")"
  echo "==> in the background: $* (log: $log)"
  "$@" > "$log" 2>&1 &
  background+=($!)
}
finish_build() {
  local pid=$1 log=$2
  if ! wait "$pid"; then
    cat "$log"
    echo "==> the build logged in $log failed" >&2
    exit 1
  fi
  tail -1 "$log"
}
trap 'for pid in "${background[@]}"; do kill "$pid" 2>/dev/null || true; done' EXIT

scripts/build.sh build
stage_done "normal build"

if [ "$sanitizers" != 0 ]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  # Leaks count; the file names each one left alone, and why.
  export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/sanitizers/tsan.supp
  start_build build-asan/build.log scripts/build.sh build-asan -DZORVI_SANITIZE=address,undefined
  asan_build=${background[-1]}
fi

run_suite build
stage_done "normal tests (and ASan build)"

# The Windows stage: its own sound and X servers and Wine server, beside the stages below where
# the machine has processors to spare. On a small one it runs last, by itself: beside the
# sanitizer stages, Wine's sound and the real-time tests of both starved (gaps at the sinks of
# both, seen on two processors).
windows_began=$SECONDS
windows_beside=0
[ "$(nproc)" -ge 4 ] && windows_beside=1
if [ "$windows" != 0 ] && [ "$windows_beside" = 1 ]; then
  start_build build-windows/test.log scripts/test-windows.sh
  windows_run=${background[-1]}
fi
finish_windows() {
  [ "$windows" != 0 ] || return 0
  if [ "$windows_beside" = 1 ]; then
    finish_build "$windows_run" build-windows/test.log
    grep -E "tests passed|tests failed" build-windows/test.log || true
    times+=("$(printf '%-34s %4d s' "Windows build and tests (beside)" $((SECONDS - windows_began)))")
  else
    stage_began=$SECONDS
    scripts/test-windows.sh
    stage_done "Windows build and tests"
  fi
  stage_began=$SECONDS
}
if [ "$sanitizers" = 0 ]; then
  finish_windows
  report
  exit 0
fi

finish_build "$asan_build" build-asan/build.log
stage_done "ASan build, rest"

# Qt is not built for ThreadSanitizer, so only the tests labelled tsan (the
# engine, the binding, the message hand-over) are built and run there.
start_build build-tsan/build.log scripts/build.sh build-tsan -DZORVI_SANITIZE=thread \
  --target tsan_tests
tsan_build=${background[-1]}
run_suite build-asan -LE no-sanitizer
stage_done "ASan tests (and TSan build)"

finish_build "$tsan_build" build-tsan/build.log
stage_done "TSan build, rest"
# The fuzz targets build while the TSan tests run.
start_build build-fuzz/build.log scripts/fuzz.sh --build-only
fuzz_build=${background[-1]}
run_suite build-tsan -L tsan
stage_done "TSan tests (and fuzz build)"

finish_build "$fuzz_build" build-fuzz/build.log
stage_done "fuzz build, rest"
# Every parser of network and file input under libFuzzer with ASan and UBSan, 30 s a target.
scripts/fuzz.sh
stage_done "fuzzing"
finish_windows
stage_done "Windows tests, rest"
report
