#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ and runs one for a given time:
#   scripts/fuzz.sh TARGET [SECONDS]      (scripts/fuzz.sh list names the targets)
# Extra libFuzzer flags of a target: fuzz/targets/TARGET.flags (one line).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
BUILD=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_FUZZ=ON >/dev/null
cmake --build "$BUILD" -j "${KORVEL_JOBS:-$(nproc)}"
if [ "${1:-list}" = list ]; then ls "$BUILD"/fuzz/ | grep '^fuzz_' || true; exit 0; fi
T=${1#fuzz_}; SECS=${2:-60}
WORK=$(mktemp -d)
cp -r "fuzz/corpus/$T/." "$WORK/" 2>/dev/null || true
# Undefined behaviour stops the run (and libFuzzer saves the input as a crash) like any other
# finding, instead of being printed and passed over.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:abort_on_error=1:print_stacktrace=1}"
# A target that needs more than libFuzzer's defaults (a larger input, say) names its flags in
# fuzz/targets/NAME.flags.
FLAGS=()
if [ -f "fuzz/targets/$T.flags" ]; then read -r -a FLAGS <"fuzz/targets/$T.flags"; fi
exec "$BUILD/fuzz/fuzz_$T" -max_total_time="$SECS" -print_final_stats=1 "${FLAGS[@]}" "$WORK"
