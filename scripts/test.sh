#!/usr/bin/env bash
# Installs what is missing, builds once with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs the whole test suite inside a private network namespace (loopback only), so no
# test can reach a real network. Extra arguments go to ctest (e.g. -R OSCMethod). KORVEL_JOBS sets
# how many compilers and tests run at once (all cores by default).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
BUILD=${KORVEL_TEST_BUILD:-build/test}
JOBS=${KORVEL_JOBS:-$(nproc)}
# clang++ compiles the sanitized tree three to five times as fast as g++ (both are installed by
# deps.sh, and the code builds with either); KORVEL_TEST_CXX=g++ picks the other.
CXX_FOR_TESTS=${KORVEL_TEST_CXX:-clang++}
case "$CXX_FOR_TESTS" in
  clang++*) C_FOR_TESTS=${CXX_FOR_TESTS/clang++/clang} ;;
  g++*) C_FOR_TESTS=${CXX_FOR_TESTS/g++/gcc} ;;
  *) C_FOR_TESTS=cc ;;
esac
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVEL_SANITIZE=ON -DKORVEL_TESTS=ON \
      -DCMAKE_CXX_COMPILER="$CXX_FOR_TESTS" -DCMAKE_C_COMPILER="$C_FOR_TESTS" >/dev/null
cmake --build "$BUILD" -j "$JOBS"
# The fuzz targets' seed corpora are replayed by the test suite (tests/fuzz), built without
# the fuzzer's main.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
# With no arguments every test executable runs whole (in shards, label "whole"), so that what
# one test leaves behind reaches the next under the sanitizers, with the fuzz replays; tests
# asked for by name (-R, -I, ...) run one process a test (label "single").
if [ $# -eq 0 ]; then SELECT=(-LE single); else SELECT=(-LE whole); fi
exec unshare -n -- sh -c '
  build=$0; jobs=$1; shift
  ip link set lo up
  ip route add 224.0.0.0/4 dev lo
  exec ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 "$@"
' "$BUILD" "$JOBS" "${SELECT[@]}" "$@"
